// The discovery sockets on POSIX.
#include "discovery/udp_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tv {

namespace {

Status system_status(bool succeeded) {
  if (succeeded) return ok_status();
  return error(std::strerror(errno));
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

template <class T>
Status set_option(const UdpSocket& socket, int level, int name, const T& value) {
  return system_status(::setsockopt(socket.fd(), level, name, &value, sizeof value) == 0);
}

}  // namespace

std::optional<std::array<uint8_t, 4>> parse_ipv4(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  std::array<uint8_t, 4> out{};
  // inet_pton takes exactly four decimal numbers, each 0-255 without leading zeros.
  if (::inet_pton(AF_INET, std::string(text).c_str(), out.data()) != 1) return std::nullopt;
  return out;
}

std::string ipv4_text(const std::array<uint8_t, 4>& address) {
  return std::to_string(address[0]) + "." + std::to_string(address[1]) + "." + std::to_string(address[2]) + "." +
         std::to_string(address[3]);
}

UdpSocket& UdpSocket::operator=(UdpSocket&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

UdpSocket::~UdpSocket() {
  if (fd_ >= 0) ::close(fd_);
}

UdpSocket UdpSocket::open(std::string* error_text) {
  UdpSocket socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!socket.valid() && error_text != nullptr) *error_text = std::strerror(errno);
  return socket;
}

Status bind_any_address(const UdpSocket& socket, uint16_t port) {
  const sockaddr_in local = to_sockaddr(Ipv4Endpoint{{0, 0, 0, 0}, port});
  return system_status(::bind(socket.fd(), reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0);
}

Status allow_address_reuse(const UdpSocket& socket) {
  return set_option(socket, SOL_SOCKET, SO_REUSEADDR, int{1});
}

Status join_group_on_default_interface(const UdpSocket& socket, const std::array<uint8_t, 4>& group) {
  ip_mreq membership{};
  std::memcpy(&membership.imr_multiaddr, group.data(), 4);
  membership.imr_interface.s_addr = htonl(INADDR_ANY);
  return set_option(socket, IPPROTO_IP, IP_ADD_MEMBERSHIP, membership);
}

Status set_receive_timeout_ms(const UdpSocket& socket, int milliseconds) {
  timeval timeout{};
  timeout.tv_sec = milliseconds / 1000;
  timeout.tv_usec = (milliseconds % 1000) * 1000;
  return set_option(socket, SOL_SOCKET, SO_RCVTIMEO, timeout);
}

Status set_multicast_hops(const UdpSocket& socket, int ttl) {
  return set_option(socket, IPPROTO_IP, IP_MULTICAST_TTL, static_cast<unsigned char>(ttl));
}

Status allow_broadcast(const UdpSocket& socket) { return set_option(socket, SOL_SOCKET, SO_BROADCAST, int{1}); }

Result<ReceivedDatagram> receive_datagram(const UdpSocket& socket, std::span<char> buffer) {
  sockaddr_in from{};
  iovec part{buffer.data(), buffer.size()};
  msghdr header{};
  header.msg_name = &from;
  header.msg_namelen = sizeof from;
  header.msg_iov = &part;
  header.msg_iovlen = 1;
  const ssize_t n = ::recvmsg(socket.fd(), &header, 0);
  if (n < 0) return error(std::strerror(errno));
  return ReceivedDatagram{static_cast<std::size_t>(n), from_sockaddr(from), (header.msg_flags & MSG_TRUNC) != 0};
}

bool send_datagram(const UdpSocket& socket, std::string_view payload, const Ipv4Endpoint& to) {
  const sockaddr_in address = to_sockaddr(to);
  const ssize_t sent = ::sendto(socket.fd(), payload.data(), payload.size(), MSG_NOSIGNAL,
                                reinterpret_cast<const sockaddr*>(&address), sizeof address);
  return sent == static_cast<ssize_t>(payload.size());
}

}  // namespace tv
