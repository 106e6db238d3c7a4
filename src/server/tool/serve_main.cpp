// Runs the media server alone, for manual use and benchmarks:
//   tv_serve CONFIG_JSON
// serves the folders of that settings file until the process is killed.
#include <cstdio>
#include <filesystem>
#include <memory>

#include "state/app_state.h"
#include "state/config.h"
#include "server/http_server.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s CONFIG_JSON\n", argv[0]);
    return 2;
  }
  const std::filesystem::path config_path = argv[1];
  auto state = std::make_shared<tv::AppState>(config_path, tv::load_config(config_path), "127.0.0.1");
  tv::serve_http(state);
  return 1;  // only reached when no port could be bound
}
