#pragma once
// The seam between the discovery sockets' shared code (udp_socket.cpp) and
// each system's calls (linux/udp_socket.cpp, windows/udp_socket.cpp).
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include <cstddef>
#include <string>

#include "discovery/udp_socket.h"

namespace tv::udp_system {

// ---------------------------------------------------------------- each system

// The text of the last failed socket call on this thread.
std::string last_error_text();
// setsockopt with the system's own pointer and length types; 0 on success.
int set_option_bytes(NativeSocket fd, int level, int name, const void* value, std::size_t size);
void close_socket(NativeSocket fd);

// ---------------------------------------------------------------- shared

// Ok, or the last failed call's text.
Status system_status(bool succeeded);
sockaddr_in to_sockaddr(const Ipv4Endpoint& endpoint);
Ipv4Endpoint from_sockaddr(const sockaddr_in& address);

template <class T>
Status set_option(const UdpSocket& socket, int level, int name, const T& value) {
  return system_status(set_option_bytes(socket.fd(), level, name, &value, sizeof value) == 0);
}

}  // namespace tv::udp_system
