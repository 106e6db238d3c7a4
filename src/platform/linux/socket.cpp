#include "platform/socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tv::platform {

namespace {

std::string system_error_text(int code) {
  char buffer[256];
  // The GNU strerror_r returns the text, possibly not in `buffer`.
  return std::string(strerror_r(code, buffer, sizeof buffer));
}

}  // namespace

std::string last_socket_error_text() { return system_error_text(errno); }

Result<NativeSocket> listen_tcp_any_ipv4(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return error(system_error_text(errno));
  // Lets a restarted server take its port back while old connections linger in TIME_WAIT;
  // a port that another program listens on is still refused.
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  address.sin_port = htons(port);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, SOMAXCONN) != 0) {
    const int code = errno;
    ::close(fd);
    return error(system_error_text(code));
  }
  return fd;
}

uint16_t socket_local_port(NativeSocket socket) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
  return ntohs(address.sin_port);
}

void close_socket(NativeSocket socket) {
  if (socket >= 0) ::close(socket);
}

bool send_buffer_full(NativeSocket socket) {
  pollfd p{};
  p.fd = socket;
  p.events = POLLOUT;
  return ::poll(&p, 1, 0) == 0;
}

}  // namespace tv::platform
