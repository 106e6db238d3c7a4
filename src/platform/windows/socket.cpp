/*
 * Wraps Winsock for the server: a one-time start-up, a non-blocking listening IPv4 socket on all
 * addresses, a port lookup, closing, a zero-wait check for a full send buffer, and a connected
 * loopback pair. The pair comes from listening, connecting and accepting on a system-chosen port.
 * Sockets are made without handle inheritance, so child processes do not hold them open.
 */
#include "platform/socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <string>

#include "common/system_error_text.h"
#include "platform/windows/winsock.h"

namespace tv::platform {

Status start_winsock() {
  // The function-local static runs WSAStartup once, thread-safely, and keeps its result for every
  // later call.
  static const int failure = [] {
    WSADATA data{};
    return WSAStartup(MAKEWORD(2, 2), &data);
  }();
  if (failure != 0) return error("Winsock could not start: " + winsock_error_text(failure));
  return ok_status();
}

std::string winsock_error_text(int code) { return windows_error_text(static_cast<unsigned long>(code)); }

Result<NativeSocket> listen_tcp_any_ipv4(uint16_t port) {
  if (const Status started = start_winsock(); !started) return error(started.error());
  const SOCKET s = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) return error(winsock_error_text(WSAGetLastError()));
  // Winsock's SO_REUSEADDR would let this socket take a port another program
  // listens on; exclusive use refuses that port instead.
  const BOOL on = TRUE;
  ::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  // Port 0 lets the system choose a port; socket_local_port reads back the one it chose.
  address.sin_port = htons(port);
  if (::bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(s, SOMAXCONN) != 0) {
    const int code = WSAGetLastError();
    ::closesocket(s);
    return error(winsock_error_text(code));
  }
  // The socket is returned non-blocking, so accepting on it does not stall the caller.
  u_long non_blocking = 1;
  ::ioctlsocket(s, FIONBIO, &non_blocking);
  return static_cast<NativeSocket>(s);
}

uint16_t socket_local_port(NativeSocket socket) {
  sockaddr_in address{};
  int length = sizeof address;
  // 0 stands for failure, as no bound socket reports port 0.
  if (getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
  return ntohs(address.sin_port);
}

std::string last_socket_error_text() { return winsock_error_text(WSAGetLastError()); }

void close_socket(NativeSocket socket) {
  if (socket != NO_SOCKET) ::closesocket(socket);
}

bool send_buffer_full(NativeSocket socket) {
  WSAPOLLFD p{};
  p.fd = static_cast<SOCKET>(socket);
  p.events = POLLWRNORM;
  // A zero-timeout poll: 0 ready sockets means the socket cannot be written to now; an error (-1)
  // counts as not full.
  return ::WSAPoll(&p, 1, 0) == 0;
}

Result<SocketPair> loopback_socket_pair() {
  if (const Status started = start_winsock(); !started) return error(started.error());
  auto new_socket = [] {
    return WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  };
  const SOCKET listener = new_socket();
  if (listener == INVALID_SOCKET) return error(winsock_error_text(WSAGetLastError()));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // Bound to loopback port 0; getsockname then fills in the chosen port, so connect reaches this
  // listener.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof address;
  SocketPair pair;
  SOCKET far_end = INVALID_SOCKET;
  int code = 0;
  if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, 1) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      (far_end = new_socket()) == INVALID_SOCKET ||
      ::connect(far_end, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    code = WSAGetLastError();
  } else {
    // The connect above has already finished, so this accept returns at once.
    const SOCKET near_end = ::accept(listener, nullptr, nullptr);
    if (near_end == INVALID_SOCKET) {
      code = WSAGetLastError();
    } else {
      pair.near_end = static_cast<NativeSocket>(near_end);
      pair.far_end = static_cast<NativeSocket>(far_end);
    }
  }
  ::closesocket(listener);
  // pair is filled only on success, so a near end still at NO_SOCKET marks failure, and far_end is
  // closed if it was made.
  if (pair.near_end == NO_SOCKET) {
    if (far_end != INVALID_SOCKET) ::closesocket(far_end);
    return error(winsock_error_text(code));
  }
  return pair;
}

}  // namespace tv::platform
