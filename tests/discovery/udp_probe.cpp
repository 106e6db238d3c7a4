#include "udp_probe.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace tv::test {

namespace {

std::string address_text(in_addr address) {
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &address, text, sizeof text);
  return text;
}

}  // namespace

UdpSocket open_probe(uint16_t port, std::optional<std::string_view> group) {
  UdpSocket socket = UdpSocket::open();
  const int on = 1;
  ::setsockopt(socket.fd(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  ::setsockopt(socket.fd(), IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(port);
  if (::bind(socket.fd(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) return UdpSocket();
  if (group) {
    const auto group_address = parse_ipv4(*group);
    if (!group_address || !join_group_on_default_interface(socket, *group_address)) return UdpSocket();
  }
  return socket;
}

std::optional<Datagram> receive(const UdpSocket& socket, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd p{socket.fd(), POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::nullopt;

    std::array<char, 65536> buffer{};
    alignas(cmsghdr) std::array<char, 256> control{};
    sockaddr_in from{};
    iovec part{buffer.data(), buffer.size()};
    msghdr header{};
    header.msg_name = &from;
    header.msg_namelen = sizeof from;
    header.msg_iov = &part;
    header.msg_iovlen = 1;
    header.msg_control = control.data();
    header.msg_controllen = control.size();
    const ssize_t n = ::recvmsg(socket.fd(), &header, 0);
    if (n < 0) return std::nullopt;

    Datagram d;
    d.at = std::chrono::steady_clock::now();
    d.payload.assign(buffer.data(), static_cast<std::size_t>(n));
    d.from = address_text(from.sin_addr);
    d.from_port = ntohs(from.sin_port);
    for (cmsghdr* c = CMSG_FIRSTHDR(&header); c != nullptr; c = CMSG_NXTHDR(&header, c)) {
      if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
        in_pktinfo info{};
        std::memcpy(&info, CMSG_DATA(c), sizeof info);
        d.to = address_text(info.ipi_addr);
      }
    }
    return d;
  }
}

void drain(const UdpSocket& socket, std::chrono::milliseconds quiet) {
  while (receive(socket, quiet)) {
  }
}

bool send_to(const UdpSocket& socket, std::string_view payload, std::string_view address, uint16_t port) {
  const auto parsed = parse_ipv4(address);
  return parsed && send_datagram(socket, payload, Ipv4Endpoint{*parsed, port});
}

}  // namespace tv::test
