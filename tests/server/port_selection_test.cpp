// Port selection: the candidate list in order, the unavailable lines with the
// system's text, the system-assigned fallback and the port published in http_port.
#include <gtest/gtest.h>
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <vector>

#include "live_server.h"
#include "private_network.h"
#include "raw_http.h"
#ifdef _WIN32
#include "platform/windows/winsock.h"
#endif

namespace tv::test {
namespace {

// Another program holding a port: a listening socket of our own.
class PortBlocker {
 public:
  // Binds every local address on the port and listens, so the server's bind on that port fails
  // while the blocker lives.
  explicit PortBlocker(uint16_t port) {
#ifdef _WIN32
    (void)platform::start_winsock();
    fd_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
#else
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
#endif
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    // ok_ is true only when both bind and listen succeed; a socket that failed to open makes bind
    // fail as well.
    ok_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(fd_, 4) == 0;
  }
  PortBlocker(const PortBlocker&) = delete;
  PortBlocker& operator=(const PortBlocker&) = delete;
#ifdef _WIN32
  ~PortBlocker() { ::closesocket(fd_); }
#else
  ~PortBlocker() { ::close(fd_); }
#endif
  bool ok() const { return ok_; }

 private:
  NativeSocket fd_ = NO_SOCKET;
  bool ok_ = false;
};

#ifdef _WIN32
// Winsock's code depends on how the port is held (in use, or held exclusively:
// access denied); either way the line carries the system's text.
std::string unavailable(uint16_t port) { return "http port " + std::to_string(port) + " unavailable: "; }
// Windows: the line must start with the expected prefix and carry some system text after it.
#define EXPECT_UNAVAILABLE_LINE(line, expected)               \
  do {                                                        \
    EXPECT_TRUE((line).starts_with(expected)) << (line);      \
    EXPECT_GT((line).size(), (expected).size()) << (line);    \
  } while (0)
#else
std::string unavailable(uint16_t port) {
  return "http port " + std::to_string(port) + " unavailable: Address already in use";
}
// Elsewhere the system text is fixed, so the whole line must match.
#define EXPECT_UNAVAILABLE_LINE(line, expected) EXPECT_EQ(line, expected)
#endif

class PortSelection : public testing::Test {
 protected:
  void SetUp() override {
    if (!in_private_network()) GTEST_SKIP() << "needs a private network namespace (root)";
  }
};

TEST_F(PortSelection, FirstCandidateWhenFree) {
  LiveServer live(Config{});
  ASSERT_TRUE(live.server);
  EXPECT_EQ(live.port, 8080);
  EXPECT_EQ(live.state->http_port.load(), 8080);
  // A free first candidate logs exactly one line and nothing about unavailable ports.
  EXPECT_EQ(live.lines, std::vector<std::string>{"Tessvane HTTP server listening on port 8080"});
  EXPECT_EQ(raw_request(8080, "/api/ping").body, "{\"ok\":true}");
}

TEST_F(PortSelection, OccupiedPortsFallThroughInOrder) {
  // Blocking 8080 and 8081 shows the candidates are tried in order: two unavailable lines, then
  // 8082.
  PortBlocker first(8080), second(8081);
  ASSERT_TRUE(first.ok() && second.ok());
  LiveServer live(Config{});
  ASSERT_TRUE(live.server);
  EXPECT_EQ(live.state->http_port.load(), 8082);
  ASSERT_EQ(live.lines.size(), 3u);
  EXPECT_UNAVAILABLE_LINE(live.lines[0], unavailable(8080));
  EXPECT_UNAVAILABLE_LINE(live.lines[1], unavailable(8081));
  EXPECT_EQ(live.lines[2], "Tessvane HTTP server listening on port 8082");
  EXPECT_EQ(raw_request(8082, "/api/ping").status, 200);
}

TEST_F(PortSelection, SecondCopyTakesTheNextPort) {
  // Both servers run in this process; the first holds 8080, so the second falls through to 8081.
  LiveServer first(Config{});
  LiveServer second(Config{});
  ASSERT_TRUE(first.server && second.server);
  EXPECT_EQ(first.port, 8080);
  ASSERT_EQ(second.lines.size(), 2u);
  EXPECT_UNAVAILABLE_LINE(second.lines[0], unavailable(8080));
  EXPECT_EQ(second.lines[1], "Tessvane HTTP server listening on port 8081");
  EXPECT_EQ(second.state->http_port.load(), 8081);
}

TEST_F(PortSelection, AllCandidatesTakenGivesASystemPort) {
  std::vector<std::unique_ptr<PortBlocker>> blockers;
  for (uint16_t port : CANDIDATE_PORTS) {
    blockers.push_back(std::make_unique<PortBlocker>(port));
    ASSERT_TRUE(blockers.back()->ok()) << port;
  }
  LiveServer live(Config{});
  ASSERT_TRUE(live.server);
  // Ten lines: one unavailable line for each candidate, then the listening line.
  ASSERT_EQ(live.lines.size(), 10u);
  for (size_t i = 0; i < CANDIDATE_PORTS.size(); ++i) EXPECT_UNAVAILABLE_LINE(live.lines[i], unavailable(CANDIDATE_PORTS[i]));
  EXPECT_NE(live.port, 0);
  // The fallback port is assigned by the system and is none of the candidates.
  EXPECT_EQ(std::find(CANDIDATE_PORTS.begin(), CANDIDATE_PORTS.end(), live.port), CANDIDATE_PORTS.end());
  EXPECT_EQ(live.state->http_port.load(), live.port);
  EXPECT_EQ(live.lines.back(), "Tessvane HTTP server listening on port " + std::to_string(live.port));
  EXPECT_EQ(raw_request(live.port, "/api/ping").body, "{\"ok\":true}");
}

#ifndef _WIN32
// No socket can be created at all: nine lines with the system's text, then the
// bind-failed line; http_port keeps 8080. Run in a child whose descriptor table is full.
TEST_F(PortSelection, NothingBindableLeavesPort8080) {
  // The child reports through a pipe, as its own test assertions would never reach this process.
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(report[0]);
    auto state = std::make_shared<AppState>("unused", Config{}, "127.0.0.1");
    // With the limit at 64, dup is repeated until it fails, so the table is full and every socket
    // call fails with "Too many open files".
    rlimit limit{64, 64};
    ::setrlimit(RLIMIT_NOFILE, &limit);
    while (::dup(report[1]) >= 0) {
    }
    std::string text;
    // The default deadlines are used; every line is collected for the report.
    HttpServerHandle server = start_http_server(state, [&](std::string_view line) {
      text += line;
      text += '\n';
    });
    // The report records whether a handle came back and what http_port holds.
    text += server ? "server" : "no server";
    text += " port=" + std::to_string(state->http_port.load()) + "\n";
    (void)!::write(report[1], text.data(), text.size());
    ::_exit(0);
  }
  ::close(report[1]);
  // The parent closed its write end, so the read loop ends once the child exits.
  std::string text;
  char chunk[4096];
  ssize_t n;
  while ((n = ::read(report[0], chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<size_t>(n));
  ::close(report[0]);
  int status = 0;
  ::waitpid(child, &status, 0);

  std::string expected;
  for (uint16_t port : CANDIDATE_PORTS)
    expected += "http port " + std::to_string(port) + " unavailable: Too many open files\n";
  // After the candidates, the fallback attempt fails too and is logged once.
  expected += "http bind failed on every candidate port and the OS-assigned fallback\n";
  // No server, and http_port keeps its starting value of 8080.
  expected += "no server port=8080\n";
  EXPECT_EQ(text, expected);
}

#endif

}  // namespace
}  // namespace tv::test
