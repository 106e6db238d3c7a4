// The discovery sockets on POSIX.
#include "discovery/udp_socket.h"

#include <cerrno>

#include "discovery/udp_socket_system.h"
#include "platform/socket.h"

namespace tv {

UdpSocket UdpSocket::open(std::string* error_text) {
  UdpSocket socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!socket.valid() && error_text != nullptr) *error_text = platform::last_socket_error_text();
  return socket;
}

namespace udp_system {

bool last_error_is_already_member() { return errno == EADDRINUSE; }

}  // namespace udp_system

Status set_receive_timeout_ms(const UdpSocket& socket, int milliseconds) {
  timeval timeout{};
  timeout.tv_sec = milliseconds / 1000;
  timeout.tv_usec = (milliseconds % 1000) * 1000;
  return udp_system::set_option(socket, SOL_SOCKET, SO_RCVTIMEO, timeout);
}

Status set_multicast_hops(const UdpSocket& socket, int ttl) {
  return udp_system::set_option(socket, IPPROTO_IP, IP_MULTICAST_TTL, static_cast<unsigned char>(ttl));
}

Result<ReceivedDatagram> receive_datagram(const UdpSocket& socket, std::span<char> buffer) {
  sockaddr_in from{};
  iovec part{buffer.data(), buffer.size()};
  msghdr header{};
  header.msg_name = &from;
  header.msg_namelen = sizeof from;
  header.msg_iov = &part;
  header.msg_iovlen = 1;
  const ssize_t n = ::recvmsg(socket.fd(), &header, 0);
  if (n < 0) return error(platform::last_socket_error_text());
  return ReceivedDatagram{static_cast<std::size_t>(n), udp_system::from_sockaddr(from),
                          (header.msg_flags & MSG_TRUNC) != 0};
}

bool send_datagram(const UdpSocket& socket, std::string_view payload, const Ipv4Endpoint& to) {
  const sockaddr_in address = udp_system::to_sockaddr(to);
  const ssize_t sent = ::sendto(socket.fd(), payload.data(), payload.size(), MSG_NOSIGNAL,
                                reinterpret_cast<const sockaddr*>(&address), sizeof address);
  return sent == static_cast<ssize_t>(payload.size());
}

}  // namespace tv
