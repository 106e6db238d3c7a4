// The discovery sockets' code that is the same on every system.
#include "discovery/udp_socket.h"

#include <cstring>

#include "discovery/udp_socket_system.h"
#include "platform/socket.h"

namespace tv {

namespace udp_system {

Status system_status(bool succeeded) {
  if (succeeded) return ok_status();
  return error(platform::last_socket_error_text());
}

sockaddr_in to_sockaddr(const Ipv4Endpoint& endpoint) {
  sockaddr_in out{};
  out.sin_family = AF_INET;
  out.sin_port = htons(endpoint.port);
  std::memcpy(&out.sin_addr, endpoint.address.data(), 4);
  return out;
}

Ipv4Endpoint from_sockaddr(const sockaddr_in& address) {
  Ipv4Endpoint out;
  std::memcpy(out.address.data(), &address.sin_addr, 4);
  out.port = ntohs(address.sin_port);
  return out;
}

}  // namespace udp_system

using udp_system::set_option;
using udp_system::system_status;
using udp_system::to_sockaddr;

std::optional<std::array<uint8_t, 4>> parse_ipv4(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  // By hand: inet_pton differs between systems on leading zeros.
  std::array<uint8_t, 4> out{};
  size_t i = 0;
  for (size_t part = 0; part < 4; ++part) {
    if (part > 0) {
      if (i >= text.size() || text[i] != '.') return std::nullopt;
      ++i;
    }
    const size_t start = i;
    unsigned value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - start < 3) {
      value = value * 10 + static_cast<unsigned>(text[i] - '0');
      ++i;
    }
    const size_t digits = i - start;
    if (digits == 0 || value > 255 || (digits > 1 && text[start] == '0')) return std::nullopt;
    out[part] = static_cast<uint8_t>(value);
  }
  if (i != text.size()) return std::nullopt;
  return out;
}

std::string ipv4_text(const std::array<uint8_t, 4>& address) {
  return std::to_string(address[0]) + "." + std::to_string(address[1]) + "." + std::to_string(address[2]) + "." +
         std::to_string(address[3]);
}

UdpSocket& UdpSocket::operator=(UdpSocket&& other) noexcept {
  if (this != &other) {
    platform::close_socket(fd_);
    fd_ = std::exchange(other.fd_, NO_SOCKET);
  }
  return *this;
}

UdpSocket::~UdpSocket() { platform::close_socket(fd_); }

Status bind_any_address(const UdpSocket& socket, uint16_t port) {
  const sockaddr_in local = to_sockaddr(Ipv4Endpoint{{0, 0, 0, 0}, port});
  return system_status(::bind(socket.fd(), reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0);
}

Status allow_address_reuse(const UdpSocket& socket) {
  // On Winsock too this lets several receivers share the SSDP port.
  return set_option(socket, SOL_SOCKET, SO_REUSEADDR, int{1});
}

namespace {

// The system picks the interface: the one its routes lead the group to.
ip_mreq default_interface_membership(const std::array<uint8_t, 4>& group) {
  ip_mreq membership{};
  std::memcpy(&membership.imr_multiaddr, group.data(), 4);
  membership.imr_interface.s_addr = htonl(INADDR_ANY);
  return membership;
}

}  // namespace

Status join_group_on_default_interface(const UdpSocket& socket, const std::array<uint8_t, 4>& group) {
  return set_option(socket, IPPROTO_IP, IP_ADD_MEMBERSHIP, default_interface_membership(group));
}

Status rejoin_group_on_default_interface(const UdpSocket& socket, const std::array<uint8_t, 4>& group) {
  if (udp_system::set_option_succeeded(socket, IPPROTO_IP, IP_ADD_MEMBERSHIP, default_interface_membership(group)) ||
      udp_system::last_error_is_already_member())
    return ok_status();
  return error(platform::last_socket_error_text());
}

Status allow_broadcast(const UdpSocket& socket) { return set_option(socket, SOL_SOCKET, SO_BROADCAST, int{1}); }

}  // namespace tv
