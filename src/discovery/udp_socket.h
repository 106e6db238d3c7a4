#pragma once
// The few IPv4 UDP socket operations discovery needs, behind small functions so that the
// beacon and the responder hold no system calls of their own.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "common/result.h"
#include "platform/socket.h"

namespace tv {

struct Ipv4Endpoint {
  std::array<uint8_t, 4> address{};
  uint16_t port = 0;
  bool operator==(const Ipv4Endpoint&) const = default;
};

// Strict dotted decimal: four numbers 0-255 without leading zeros, nothing else.
std::optional<std::array<uint8_t, 4>> parse_ipv4(std::string_view text);
std::string ipv4_text(const std::array<uint8_t, 4>& address);

// An owned AF_INET datagram socket, closed when the owner goes away.
class UdpSocket {
 public:
  UdpSocket() = default;
  explicit UdpSocket(NativeSocket fd) : fd_(fd) {}
  UdpSocket(UdpSocket&& other) noexcept : fd_(std::exchange(other.fd_, NO_SOCKET)) {}
  UdpSocket& operator=(UdpSocket&& other) noexcept;
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;
  ~UdpSocket();

  // Invalid (check valid()) when the system refuses; the reason is then in `error_text` when given.
  static UdpSocket open(std::string* error_text = nullptr);

  bool valid() const { return fd_ != NO_SOCKET; }
  NativeSocket fd() const { return fd_; }

 private:
  NativeSocket fd_ = NO_SOCKET;
};

// Each returns the system's error text on failure.
Status bind_any_address(const UdpSocket& socket, uint16_t port);
Status allow_address_reuse(const UdpSocket& socket);
Status join_group_on_default_interface(const UdpSocket& socket, const std::array<uint8_t, 4>& group);
// The same, where "already a member on that interface" counts as success: the
// default interface may have changed (an adapter removed and added again, the
// default route moved) since the last join.
Status rejoin_group_on_default_interface(const UdpSocket& socket, const std::array<uint8_t, 4>& group);
Status set_receive_timeout_ms(const UdpSocket& socket, int milliseconds);
Status set_multicast_hops(const UdpSocket& socket, int ttl);
Status allow_broadcast(const UdpSocket& socket);

struct ReceivedDatagram {
  std::size_t size = 0;
  Ipv4Endpoint from;
  bool too_long = false;  // it did not fit into the buffer: its text is incomplete and not to be read
};

// One datagram into `buffer`; the error is the system's text.
Result<ReceivedDatagram> receive_datagram(const UdpSocket& socket, std::span<char> buffer);

// Sends one datagram; the result tells whether the system took it whole.
bool send_datagram(const UdpSocket& socket, std::string_view payload, const Ipv4Endpoint& to);

}  // namespace tv
