// The discovery sockets on Winsock.
#include "discovery/udp_socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <mswsock.h>

#include "discovery/udp_socket_system.h"
#include "platform/socket.h"
#include "platform/windows/winsock.h"

namespace tv {

UdpSocket UdpSocket::open(std::string* error_text) {
  if (const Status started = platform::start_winsock(); !started) {
    if (error_text != nullptr) *error_text = started.error();
    return UdpSocket();
  }
  // Not inherited by child processes; overlapped, as socket() makes it, else
  // the receive time-out is not applied.
  const SOCKET s = ::WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0,
                                WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  UdpSocket socket(s == INVALID_SOCKET ? NO_SOCKET : static_cast<NativeSocket>(s));
  if (!socket.valid()) {
    if (error_text != nullptr) *error_text = platform::last_socket_error_text();
    return socket;
  }
  // Else a reply sent to a port nobody listens on makes the next receive fail.
  BOOL report_resets = FALSE;
  DWORD returned = 0;
  ::WSAIoctl(s, SIO_UDP_CONNRESET, &report_resets, sizeof report_resets, nullptr, 0, &returned, nullptr, nullptr);
  return socket;
}

namespace udp_system {

// Windows documents WSAEADDRNOTAVAIL for a second join on one interface; Wine
// passes the host's EADDRINUSE on as WSAEADDRINUSE.
bool last_error_is_already_member() {
  const int code = WSAGetLastError();
  return code == WSAEADDRNOTAVAIL || code == WSAEADDRINUSE;
}

}  // namespace udp_system

Status set_receive_timeout_ms(const UdpSocket& socket, int milliseconds) {
  return udp_system::set_option(socket, SOL_SOCKET, SO_RCVTIMEO, static_cast<DWORD>(milliseconds));
}

Status set_multicast_hops(const UdpSocket& socket, int ttl) {
  return udp_system::set_option(socket, IPPROTO_IP, IP_MULTICAST_TTL, static_cast<DWORD>(ttl));
}

Result<ReceivedDatagram> receive_datagram(const UdpSocket& socket, std::span<char> buffer) {
  sockaddr_in from{};
  int from_size = sizeof from;
  const int n = ::recvfrom(socket.fd(), buffer.data(), static_cast<int>(buffer.size()), 0,
                           reinterpret_cast<sockaddr*>(&from), &from_size);
  if (n == SOCKET_ERROR) {
    const int code = WSAGetLastError();
    // As on POSIX: the buffer holds its first part, and the caller is told.
    if (code == WSAEMSGSIZE) return ReceivedDatagram{buffer.size(), udp_system::from_sockaddr(from), true};
    return error(platform::winsock_error_text(code));
  }
  return ReceivedDatagram{static_cast<std::size_t>(n), udp_system::from_sockaddr(from)};
}

bool send_datagram(const UdpSocket& socket, std::string_view payload, const Ipv4Endpoint& to) {
  const sockaddr_in address = udp_system::to_sockaddr(to);
  const int sent = ::sendto(socket.fd(), payload.data(), static_cast<int>(payload.size()), 0,
                            reinterpret_cast<const sockaddr*>(&address), sizeof address);
  return sent == static_cast<int>(payload.size());
}

}  // namespace tv
