#include "raw_http.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdlib>

namespace tv::test {

namespace {
#ifdef _WIN32
// Winsock's spelling of the few calls used here.
int close(NativeSocket socket) { return ::closesocket(socket); }
int poll(pollfd* fds, unsigned long count, int timeout_ms) { return ::WSAPoll(fds, count, timeout_ms); }
constexpr int MSG_NOSIGNAL = 0;
using ssize_t = int;
void set_timeouts(NativeSocket socket, int seconds) {
  const DWORD ms = static_cast<DWORD>(seconds) * 1000;
  ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms);
  ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms);
}
NativeSocket open_tcp_socket() {
  WSADATA data{};
  WSAStartup(MAKEWORD(2, 2), &data);
  const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  return s == INVALID_SOCKET ? NO_SOCKET : static_cast<NativeSocket>(s);
}
#else
void set_timeouts(NativeSocket socket, int seconds) {
  timeval timeout{seconds, 0};
  ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
}
NativeSocket open_tcp_socket() { return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0); }
#endif

bool same_ascii_nocase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}
}  // namespace

std::optional<std::string> RawResponse::header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (same_ascii_nocase(key, name)) return value;
  return std::nullopt;
}

size_t RawResponse::count(std::string_view name) const {
  return static_cast<size_t>(std::count_if(headers.begin(), headers.end(),
                                           [&](const auto& h) { return same_ascii_nocase(h.first, name); }));
}

RawConnection::RawConnection(uint16_t port) : RawConnection(port, nullptr) {}

RawConnection::RawConnection(uint16_t port, const char* from_address, int receive_buffer) {
  fd_ = open_tcp_socket();
  if (fd_ == NO_SOCKET) return;
  set_timeouts(fd_, 10);
  if (receive_buffer > 0)
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&receive_buffer), sizeof receive_buffer);
  if (from_address != nullptr) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    if (::inet_pton(AF_INET, from_address, &local.sin_addr) != 1 ||
        ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
      close(fd_);
      fd_ = NO_SOCKET;
      return;
    }
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd_);
    fd_ = NO_SOCKET;
  }
}

RawConnection::~RawConnection() {
  if (fd_ != NO_SOCKET) close(fd_);
}

void RawConnection::send(std::string_view bytes) {
  while (!bytes.empty() && fd_ != NO_SOCKET) {
    const ssize_t n = ::send(fd_, bytes.data(), static_cast<int>(bytes.size()), MSG_NOSIGNAL);
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

bool RawConnection::fill() {
  char chunk[65536];
  const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
  if (n <= 0) return false;
  buffer_.append(chunk, static_cast<size_t>(n));
  return true;
}

RawResponse RawConnection::read_response(bool head) {
  RawResponse response;
  size_t end;
  while ((end = buffer_.find("\r\n\r\n")) == std::string::npos)
    if (!fill()) return response;
  const std::string head_text = buffer_.substr(0, end);
  buffer_.erase(0, end + 4);

  size_t line_end = head_text.find("\r\n");
  const std::string status_line = head_text.substr(0, line_end);
  const auto space = status_line.find(' ');
  if (space != std::string::npos) response.status = std::atoi(status_line.c_str() + space + 1);
  while (line_end != std::string::npos) {
    const size_t start = line_end + 2;
    line_end = head_text.find("\r\n", start);
    const std::string line = head_text.substr(start, line_end == std::string::npos ? std::string::npos : line_end - start);
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    response.headers.emplace_back(line.substr(0, colon), value);
  }
  if (head) return response;
  const auto length = response.header("Content-Length");
  const size_t wanted = length ? std::strtoull(length->c_str(), nullptr, 10) : 0;
  while (buffer_.size() < wanted)
    if (!fill()) break;
  const size_t take = std::min(wanted, buffer_.size());
  response.body = buffer_.substr(0, take);
  buffer_.erase(0, take);
  return response;
}

std::string RawConnection::read_some(size_t max) {
  if (buffer_.empty() && !fill()) return std::string();
  const size_t take = std::min(max, buffer_.size());
  std::string out = buffer_.substr(0, take);
  buffer_.erase(0, take);
  return out;
}

bool RawConnection::closed_by_peer(int wait_ms) {
  pollfd p{fd_, POLLIN, 0};
  if (poll(&p, 1, wait_ms) <= 0) return false;
  char byte;
  return ::recv(fd_, &byte, 1, MSG_PEEK) <= 0;
}

RawResponse raw_request(uint16_t port, std::string_view target, const std::vector<std::string>& extra_headers,
                        std::string_view method) {
  RawConnection connection(port);
  std::string request;
  request += method;
  request += ' ';
  request += target;
  request += " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  for (const auto& line : extra_headers) request += line + "\r\n";
  request += "\r\n";
  connection.send(request);
  return connection.read_response(method == "HEAD");
}

}  // namespace tv::test
