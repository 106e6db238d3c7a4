#pragma once
// The system's socket value and the TCP listener the HTTP server hands to its library.
#include <cstdint>
#include <string>

#include "common/result.h"

namespace tv {

// A descriptor on POSIX, a Winsock SOCKET on Windows.
#ifdef _WIN32
using NativeSocket = uintptr_t;
inline constexpr NativeSocket NO_SOCKET = ~NativeSocket{0};
#else
using NativeSocket = int;
inline constexpr NativeSocket NO_SOCKET = -1;
#endif

}  // namespace tv

namespace tv::platform {

// A listening TCP socket on 0.0.0.0:port (0: the system picks), not inherited
// by child processes. A port another program listens on is refused; on Linux
// a port left in TIME_WAIT by a previous run is taken back. The error is the
// system's text.
Result<NativeSocket> listen_tcp_any_ipv4(uint16_t port);

// The local port of a bound socket; 0 when the query fails.
uint16_t socket_local_port(NativeSocket socket);

void close_socket(NativeSocket socket);

// The system's text for the last failed socket call on this thread.
std::string last_socket_error_text();

// Ends both directions of a connected socket without closing it, so that a
// thread waiting on it sees the end of the connection and closes it itself.
void shutdown_socket(NativeSocket socket);

// True when a connected socket's send buffer is full: what is sent waits for
// the peer to read. False when it can take more, or has failed.
bool send_buffer_full(NativeSocket socket);

#ifdef _WIN32
struct SocketPair {
  NativeSocket near_end = NO_SOCKET;  // accepted from a listener on 127.0.0.1
  NativeSocket far_end = NO_SOCKET;   // the side that connected
};
// Two ends of one TCP connection over loopback; the error is the system's text.
Result<SocketPair> loopback_socket_pair();
#endif

}  // namespace tv::platform
