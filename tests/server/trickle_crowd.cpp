#include "trickle_crowd.h"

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

namespace tv::test {

namespace {

using Clock = std::chrono::steady_clock;

#ifdef _WIN32
int poll_sockets(pollfd* fds, size_t count, int timeout_ms) {
  return ::WSAPoll(fds, static_cast<ULONG>(count), timeout_ms);
}
void close_tcp(NativeSocket socket) { ::closesocket(socket); }
constexpr int NO_SIGNAL = 0;
NativeSocket new_tcp_socket() {
  WSADATA data{};
  ::WSAStartup(MAKEWORD(2, 2), &data);
  const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  return s == INVALID_SOCKET ? NO_SOCKET : static_cast<NativeSocket>(s);
}
#else
int poll_sockets(pollfd* fds, size_t count, int timeout_ms) { return ::poll(fds, count, timeout_ms); }
void close_tcp(NativeSocket socket) { ::close(socket); }
constexpr int NO_SIGNAL = MSG_NOSIGNAL;
NativeSocket new_tcp_socket() { return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0); }
#endif

// A connected socket from `from` (any local address when null), or NO_SOCKET.
NativeSocket connect_tcp(uint16_t port, const char* from) {
  const NativeSocket s = new_tcp_socket();
  if (s == NO_SOCKET) return NO_SOCKET;
  if (from != nullptr) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    if (::inet_pton(AF_INET, from, &local.sin_addr) != 1 ||
        ::bind(s, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
      close_tcp(s);
      return NO_SOCKET;
    }
  }
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(port);
  server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(s, reinterpret_cast<const sockaddr*>(&server), sizeof server) != 0) {
    close_tcp(s);
    return NO_SOCKET;
  }
  return s;
}

bool send_all(NativeSocket s, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    const auto n = ::send(s, bytes.data() + sent, static_cast<int>(bytes.size() - sent), NO_SIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

int millis_until(Clock::time_point when) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(when - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 1000));
}

}  // namespace

std::vector<CrowdMember> mixed_crowd(unsigned addresses) {
  const std::vector<std::string> openings = {
      "GET /api/ping HTTP/1.1\r\nHost: x\r\nX-Slow: ",
      "POST /api/ping HTTP/1.1\r\nHost: x\r\nContent-Length: 1000000\r\n\r\n",
      "PUT /api/ping HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\nF4240\r\n",
  };
  std::vector<CrowdMember> members;
  for (unsigned i = 0; i < addresses; ++i)
    members.push_back(CrowdMember{"127.0.0." + std::to_string(2 + i), openings[i % openings.size()], 'a'});
  return members;
}

TrickleCrowd::TrickleCrowd(uint16_t port, std::vector<CrowdMember> members, unsigned per_member,
                           std::chrono::milliseconds byte_every)
    : port_(port), members_(std::move(members)), per_member_(per_member), byte_every_(byte_every) {
  // Interleaved, so that every address is busy from the start.
  for (unsigned i = 0; i < per_member_; ++i)
    for (const CrowdMember& member : members_) links_.push_back(Link{&member});
  thread_ = std::thread([this] { run(); });
}

TrickleCrowd::~TrickleCrowd() {
  stopping_ = true;
  thread_.join();
  for (Link& link : links_)
    if (link.socket != NO_SOCKET) close_tcp(link.socket);
}

void TrickleCrowd::open(Link& link) {
  link.socket = connect_tcp(port_, link.member->from.c_str());
  if (link.socket != NO_SOCKET && !send_all(link.socket, link.member->opening)) {
    close_tcp(link.socket);
    link.socket = NO_SOCKET;
  }
  if (link.socket == NO_SOCKET) ++failed_;
}

void TrickleCrowd::run() {
  for (Link& link : links_) {
    if (stopping_) return;
    open(link);
  }
  started_ = true;

  std::vector<pollfd> fds;
  std::vector<Link*> polled;
  auto next_byte = Clock::now() + byte_every_;
  while (!stopping_) {
    fds.clear();
    polled.clear();
    for (Link& link : links_) {
      if (link.socket == NO_SOCKET) continue;
      pollfd p{};
      p.fd = link.socket;
      p.events = POLLIN;
      fds.push_back(p);
      polled.push_back(&link);
    }
    // Short waits, so that stopping is prompt and the bytes keep their pace.
    if (poll_sockets(fds.data(), fds.size(), std::min(50, millis_until(next_byte))) > 0) {
      for (size_t i = 0; i < fds.size(); ++i) {
        if (fds[i].revents == 0) continue;
        // The server ended the connection (or answered, which ends it as well): back at once.
        Link& link = *polled[i];
        close_tcp(link.socket);
        link.socket = NO_SOCKET;
        ++cuts_;
        open(link);
      }
    }
    if (Clock::now() < next_byte) continue;
    next_byte += byte_every_;
    for (Link& link : links_) {
      if (link.socket == NO_SOCKET) {
        open(link);
        continue;
      }
      // A byte that cannot go now is the server's cut, seen on the next poll.
      ::send(link.socket, &link.member->trickle, 1, NO_SIGNAL);
    }
  }
}

std::optional<Answered> time_to_answer(uint16_t port, const std::string& request, std::chrono::milliseconds give_up,
                                       const char* from) {
  const auto started = Clock::now();
  const auto end = started + give_up;
  Answered result;
  while (Clock::now() < end) {
    ++result.tries;
    const NativeSocket s = connect_tcp(port, from);
    if (s == NO_SOCKET) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    std::string got;
    bool answered = false;
    if (send_all(s, request)) {
      while (!answered && Clock::now() < end) {
        pollfd p{};
        p.fd = s;
        p.events = POLLIN;
        if (poll_sockets(&p, 1, millis_until(end)) <= 0) continue;
        char chunk[4096];
        const auto n = ::recv(s, chunk, sizeof chunk, 0);
        if (n <= 0) break;  // turned away or cut: ask again
        got.append(chunk, static_cast<size_t>(n));
        answered = got.find("\r\n\r\n") != std::string::npos;
      }
    }
    close_tcp(s);
    if (answered) {
      result.after = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
      result.status_line = got.substr(0, got.find("\r\n"));
      return result;
    }
  }
  return std::nullopt;
}

}  // namespace tv::test
