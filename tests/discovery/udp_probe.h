#pragma once
// The headset's side of the discovery tests: plain UDP sockets that see each datagram's
// sender and destination address.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "discovery/udp_socket.h"

namespace tv::test {

struct Datagram {
  std::string payload;
  std::string from;
  uint16_t from_port = 0;
  std::string to;  // the destination in the IP header: group, broadcast or unicast address
  std::chrono::steady_clock::time_point at;
};

// Bound to 0.0.0.0:port (0: any), reporting destination addresses; joined to `group` when given.
UdpSocket open_probe(uint16_t port, std::optional<std::string_view> group = std::nullopt);

std::optional<Datagram> receive(const UdpSocket& socket, std::chrono::milliseconds limit);

// Reads and drops whatever arrives within `quiet`.
void drain(const UdpSocket& socket, std::chrono::milliseconds quiet);

bool send_to(const UdpSocket& socket, std::string_view payload, std::string_view address, uint16_t port);

}  // namespace tv::test
