#include "discovery/beacon.h"

#include <string>
#include <thread>

#include "discovery/beacon_message.h"
#include "discovery/failure_line.h"
#include "discovery/lan_address.h"

namespace tv {

bool set_multicast_ttl(const UdpSocket& socket) { return set_multicast_hops(socket, BEACON_MULTICAST_TTL).ok(); }

bool enable_broadcast(const UdpSocket& socket) { return allow_broadcast(socket).ok(); }

namespace {

void send_one_pass(AppState& state, const UdpSocket& socket) {
  // One lock at a time, each held only for the copy.
  const std::string lan_ip = state.lan_ip.copy();
  const std::string device_name = state.config.lock()->device_name;
  const uint16_t http_port = state.http_port.load(std::memory_order_relaxed);

  const std::string message = beacon_message(device_name, http_port, lan_ip);
  for (const std::string& address : beacon_destinations(lan_ip)) {
    // A destination that fails (no route, no network) does not stop the others.
    if (const auto parsed = parse_ipv4(address)) send_datagram(socket, message, Ipv4Endpoint{*parsed, BEACON_PORT});
  }
}

// Invalid when it cannot be bound; the reason is reported once.
UdpSocket open_beacon_socket(FailureLine& failure) {
  std::string error_text;
  UdpSocket socket = UdpSocket::open(&error_text);
  const Status bound = socket.valid() ? bind_any_address(socket, 0) : Status(error(error_text));
  if (!bound) {
    failure.report("beacon bind failed: " + bound.error());
    return UdpSocket();
  }
  failure.recovered("beacon socket bound");
  // Without these the beacon still reaches what it can; nothing to report.
  set_multicast_ttl(socket);
  enable_broadcast(socket);
  return socket;
}

}  // namespace

void run_beacon(std::shared_ptr<AppState> state) {
  FailureLine failure;
  UdpSocket socket;
  for (;;) {
    // Also while paused, so that the window shows the address the PC has now.
    refresh_lan_ip(*state);
    if (!socket.valid()) socket = open_beacon_socket(failure);
    if (socket.valid() && !state->paused.load(std::memory_order_relaxed)) send_one_pass(*state, socket);
    std::this_thread::sleep_for(BEACON_INTERVAL);
  }
}

}  // namespace tv
