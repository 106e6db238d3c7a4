/*
 * Builds the clients for the slot-sharing tests. TrickleCrowd lays out its connections, one Link
 * per member per copy, before a background thread starts. That thread opens them all, sets
 * started, and then, every byte_every, sends each trickling connection one byte or reads and
 * renews each whole request. A connection that the server answers or closes is reopened at once.
 * time_to_answer and two_packet_request are one-shot clients that run on the caller's thread and
 * parse only the status line of the answer's head.
 */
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
  // Runs before every socket, so any caller may open one first without separate setup.
  WSADATA data{};
  ::WSAStartup(MAKEWORD(2, 2), &data);
  const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  return s == INVALID_SOCKET ? NO_SOCKET : static_cast<NativeSocket>(s);
}
#else
int poll_sockets(pollfd* fds, size_t count, int timeout_ms) { return ::poll(fds, count, timeout_ms); }
void close_tcp(NativeSocket socket) { ::close(socket); }
constexpr int NO_SIGNAL = MSG_NOSIGNAL;
// CLOEXEC keeps these test sockets out of any child process.
NativeSocket new_tcp_socket() { return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0); }
#endif

// A connected socket from `from` (any local address when null), or NO_SOCKET.
NativeSocket connect_tcp(uint16_t port, const char* from, int receive_buffer = 0) {
  const NativeSocket s = new_tcp_socket();
  if (s == NO_SOCKET) return NO_SOCKET;
  // Before connecting, so that the window offered to the server is small from the start.
  if (receive_buffer > 0)
    ::setsockopt(s, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&receive_buffer), sizeof receive_buffer);
  // Binding before connect makes the server see the chosen loopback address, which is how the
  // crowd passes for several hosts.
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
  // The server is always reached on the loopback address, whatever the local address is.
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
    // NO_SIGNAL makes a send on a connection the server has closed fail instead of raising SIGPIPE
    // on Linux.
    const auto n = ::send(s, bytes.data() + sent, static_cast<int>(bytes.size() - sent), NO_SIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

// Reads what is there without waiting: the bytes read, or -1 once the connection has ended.
long read_ready(NativeSocket s, size_t max) {
  char chunk[16384];
  long total = 0;
  while (static_cast<size_t>(total) < max) {
    pollfd p{};
    p.fd = s;
    p.events = POLLIN;
    // A zero timeout makes the loop stop as soon as nothing more is pending, so a round never
    // blocks.
    if (poll_sockets(&p, 1, 0) <= 0) break;
    const size_t want = std::min(sizeof chunk, max - static_cast<size_t>(total));
    const auto n = ::recv(s, chunk, static_cast<int>(want), 0);
    // A recv of 0 or an error means the server ended the connection; bytes counted before that are
    // dropped in favour of -1.
    if (n <= 0) return -1;
    total += n;
  }
  return total;
}

int millis_until(Clock::time_point when) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(when - Clock::now()).count();
  // Keeps each poll between 0 and 1 s: 2500 ms left gives 1000, and a deadline already past gives
  // 0.
  return static_cast<int>(std::clamp<long long>(left, 0, 1000));
}

// The status line of the answer's head, or nothing when the connection
// ended or `end` passed first.
std::optional<std::string> answer_status_line(NativeSocket s, Clock::time_point end) {
  std::string got;
  while (Clock::now() < end) {
    pollfd p{};
    p.fd = s;
    p.events = POLLIN;
    // A timeout or error just loops back so the deadline is checked again.
    if (poll_sockets(&p, 1, millis_until(end)) <= 0) continue;
    char chunk[4096];
    const auto n = ::recv(s, chunk, sizeof chunk, 0);
    if (n <= 0) return std::nullopt;
    got.append(chunk, static_cast<size_t>(n));
    // Only a whole head counts, and the text up to its first CRLF is returned, such as "HTTP/1.1
    // 200 OK".
    if (got.find("\r\n\r\n") != std::string::npos) return got.substr(0, got.find("\r\n"));
  }
  return std::nullopt;
}

}  // namespace

std::vector<CrowdMember> mixed_crowd(unsigned addresses) {
  // None of these requests is ever completed: a head whose last header never ends, a body shorter
  // than its declared length, and a chunked body whose first chunk is then fed one byte per round.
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

std::vector<CrowdMember> reader_crowd(unsigned addresses, const std::string& target, size_t read_per_round,
                                      unsigned renew_rounds) {
  std::vector<CrowdMember> members;
  for (unsigned i = 0; i < addresses; ++i) {
    // A small receive buffer and no trickle: the answer is read through a narrow window, or not at
    // all.
    CrowdMember member{"127.0.0." + std::to_string(2 + i), "GET " + target + " HTTP/1.1\r\nHost: x\r\n\r\n"};
    member.trickles = false;
    member.read_per_round = read_per_round;
    member.receive_buffer = 1024;
    member.renew_rounds = renew_rounds;
    members.push_back(member);
  }
  return members;
}

TrickleCrowd::TrickleCrowd(uint16_t port, std::vector<CrowdMember> members, unsigned per_member,
                           std::chrono::milliseconds byte_every)
    : port_(port), members_(std::move(members)), per_member_(per_member), byte_every_(byte_every) {
  // Interleaved, so that every address is busy from the start.
  for (unsigned i = 0; i < per_member_; ++i)
    for (const CrowdMember& member : members_) links_.push_back(Link{&member});
  // Started last, once links_ is complete; the thread is then the only code that touches links_
  // until it is joined.
  thread_ = std::thread([this] { run(); });
}

TrickleCrowd::~TrickleCrowd() {
  // run checks stopping_ at least every 50 ms, so join returns soon. Sockets are closed only after
  // join, so the thread never uses a closed one.
  stopping_ = true;
  thread_.join();
  for (Link& link : links_)
    if (link.socket != NO_SOCKET) close_tcp(link.socket);
}

void TrickleCrowd::open(Link& link) {
  link.rounds = 0;
  link.socket = connect_tcp(port_, link.member->from.c_str(), link.member->receive_buffer);
  if (link.socket != NO_SOCKET && !send_all(link.socket, link.member->opening)) {
    close_tcp(link.socket);
    link.socket = NO_SOCKET;
  }
  // Counts every failed open, first ones included; the link stays closed until a later round tries
  // again.
  if (link.socket == NO_SOCKET) ++failed_;
}

void TrickleCrowd::reopen(Link& link) {
  close_tcp(link.socket);
  link.socket = NO_SOCKET;
  open(link);
}

void TrickleCrowd::read_round(Link& link) {
  const CrowdMember& member = *link.member;
  // Only a connection that reads can see that the server ended it.
  if (member.read_per_round > 0 && read_ready(link.socket, member.read_per_round) < 0) {
    ++cuts_;
    reopen(link);
    return;
  }
  // With renew_rounds 20 and byte_every 1 s, each connection is replaced about every 20 s, whether
  // or not it was read.
  if (member.renew_rounds != 0 && ++link.rounds >= member.renew_rounds) reopen(link);
}

void TrickleCrowd::run() {
  // Opened one after another; started_ is set even if some opens failed.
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
      // An answer is what a whole request waits for: only its reset is news here.
      p.events = link.member->trickles ? POLLIN : 0;
      fds.push_back(p);
      polled.push_back(&link);
    }
    // Short waits, so that stopping is prompt and the bytes keep their pace.
    if (poll_sockets(fds.data(), fds.size(), std::min(50, millis_until(next_byte))) > 0) {
      for (size_t i = 0; i < fds.size(); ++i) {
        // Any event counts as a cut: for a trickling link, even readable data means the server
        // answered or closed.
        if (fds[i].revents == 0) continue;
        // The server ended the connection (or answered, which ends it as well): back at once.
        Link& link = *polled[i];
        close_tcp(link.socket);
        link.socket = NO_SOCKET;
        ++cuts_;
        open(link);
      }
    }
    // next_byte advances by fixed steps, so the pace does not drift; if the loop falls several
    // periods behind, rounds run back to back until it catches up.
    if (Clock::now() < next_byte) continue;
    next_byte += byte_every_;
    for (Link& link : links_) {
      if (link.socket == NO_SOCKET) {
        open(link);
        continue;
      }
      if (!link.member->trickles) {
        read_round(link);
        continue;
      }
      // A byte that cannot go now is the server's cut, seen on the next poll.
      ::send(link.socket, &link.member->trickle, 1, NO_SIGNAL);
    }
  }
}

std::optional<std::string> two_packet_request(uint16_t port, const std::string& first, const std::string& rest,
                                              std::chrono::milliseconds gap, std::chrono::milliseconds give_up,
                                              const char* from) {
  // The deadline starts before connecting, so the gap counts toward give_up.
  const auto end = Clock::now() + give_up;
  const NativeSocket s = connect_tcp(port, from);
  if (s == NO_SOCKET) return std::nullopt;
  std::optional<std::string> status;
  // The rest goes only after the first part was sent and the gap has passed, which keeps the head
  // unfinished in the meantime.
  if (send_all(s, first)) {
    std::this_thread::sleep_for(gap);
    if (send_all(s, rest)) status = answer_status_line(s, end);
  }
  close_tcp(s);
  return status;
}

std::optional<Answered> time_to_answer(uint16_t port, const std::string& request, std::chrono::milliseconds give_up,
                                       const char* from) {
  // after runs from the first try, so failed tries and retries count toward it.
  const auto started = Clock::now();
  const auto end = started + give_up;
  Answered result;
  while (Clock::now() < end) {
    ++result.tries;
    const NativeSocket s = connect_tcp(port, from);
    if (s == NO_SOCKET) {
      // A short pause after a failed connect keeps the retries from spinning.
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    // Turned away or cut: ask again.
    std::optional<std::string> status;
    // Each try waits against the shared end, so one stalled try can use all the time left.
    if (send_all(s, request)) status = answer_status_line(s, end);
    close_tcp(s);
    if (status) {
      result.after = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
      result.status_line = *status;
      return result;
    }
  }
  return std::nullopt;
}

}  // namespace tv::test
