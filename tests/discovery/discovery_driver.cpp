// Runs the real beacon and SSDP threads with a state set from the command line, for tests that
// run it inside a network namespace.
//   tv_discovery_driver [--lan IP] --port N --name TEXT
// Without --lan the address is looked up at start, as the setup hook does.
// Prints "ready" once both threads are started, then reads commands from standard input and
// answers each with "ok": "pause", "resume", "port N", "name TEXT"; "address" is answered with
// the LAN address the state holds now. Ends at the end of its input.
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "state/app_state.h"
#include "discovery/beacon.h"
#include "discovery/ssdp.h"
#include "platform/network.h"

namespace {

uint16_t parse_port(const std::string& text) { return static_cast<uint16_t>(std::stoul(text)); }

}  // namespace

int main(int argc, char** argv) {
  std::string lan = tv::local_ipv4();
  tv::Config config;
  config.device_name = "Test Host";
  uint16_t port = tv::DEFAULT_HTTP_PORT;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    const std::string value = argv[i + 1];
    if (key == "--lan") lan = value;
    else if (key == "--name") config.device_name = value;
    else if (key == "--port") port = parse_port(value);
  }

  auto state = std::make_shared<tv::AppState>("/nonexistent/config.json", config, lan);
  state->http_port = port;
  std::thread(tv::run_beacon, state).detach();
  std::thread(tv::run_ssdp, state).detach();
  std::cout << "ready" << std::endl;

  std::string line;
  while (std::getline(std::cin, line)) {
    if (line == "pause") state->paused = true;
    else if (line == "resume") state->paused = false;
    else if (line.starts_with("port ")) state->http_port = parse_port(line.substr(5));
    else if (line.starts_with("name ")) state->config.lock()->device_name = line.substr(5);
    else if (line == "address") {
      std::cout << state->lan_ip.copy() << std::endl;
      continue;
    } else {
      std::cout << "unknown" << std::endl;
      continue;
    }
    std::cout << "ok" << std::endl;
  }
  // The service threads never end; leave without running destructors under them.
  std::cout.flush();
  std::_Exit(0);
}
