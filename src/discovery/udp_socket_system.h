#pragma once
// What the discovery sockets' shared code (udp_socket.cpp) and each system's
// calls (linux/udp_socket.cpp, windows/udp_socket.cpp) both use.
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include "discovery/udp_socket.h"

namespace tv::udp_system {

// Ok, or the last failed call's text.
Status system_status(bool succeeded);
sockaddr_in to_sockaddr(const Ipv4Endpoint& endpoint);
Ipv4Endpoint from_sockaddr(const sockaddr_in& address);

// Winsock takes the value as const char*, which POSIX's const void* accepts too.
template <class T>
bool set_option_succeeded(const UdpSocket& socket, int level, int name, const T& value) {
  return ::setsockopt(socket.fd(), level, name, reinterpret_cast<const char*>(&value),
                      static_cast<socklen_t>(sizeof value)) == 0;
}

template <class T>
Status set_option(const UdpSocket& socket, int level, int name, const T& value) {
  return system_status(set_option_succeeded(socket, level, name, value));
}

// Right after a failed IP_ADD_MEMBERSHIP: true when the socket already is a
// member of that group on that interface.
bool last_error_is_already_member();

}  // namespace tv::udp_system
