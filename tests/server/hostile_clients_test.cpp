// What clients and files do to a server that runs for days: one address
// holding many connections, hundreds of slow readers under the usual
// descriptor limit, a file that shrinks while it streams. (Hosts trickling
// requests into every slot: slot_sharing_test.cpp.)
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "live_server.h"
#include "platform/limits.h"
#include "private_network.h"
#include "raw_http.h"

namespace tv::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A sparse file: it costs no disk and reads as zeros.
void make_sparse(const fs::path& file, uint64_t size) {
  write_file(file, "");
  fs::resize_file(file, size);
}

// A client socket from `from` with a small receive buffer, so that a reader
// that stops reading holds up its transfer early and the kernel keeps little.
int connect_from(const char* from, uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int small = 16 * 1024;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  timeval timeout{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  ::inet_pton(AF_INET, from, &local.sin_addr);
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(port);
  server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Sends a GET and reads until the end of the answer's head; the status, 0
// when the connection ended first. What came of the body stays in `body`.
int start_get(int fd, const std::string& target, std::string& body) {
  const std::string request = "GET " + target + " HTTP/1.1\r\nHost: x\r\n\r\n";
  if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) return 0;
  std::string got;
  size_t end;
  while ((end = got.find("\r\n\r\n")) == std::string::npos) {
    char chunk[4096];
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return 0;
    got.append(chunk, static_cast<size_t>(n));
  }
  body = got.substr(end + 4);
  const auto space = got.find(' ');
  return space == std::string::npos ? 0 : std::atoi(got.c_str() + space + 1);
}

struct Readers {
  std::vector<int> fds;
  Readers() = default;
  Readers(const Readers&) = delete;
  Readers& operator=(const Readers&) = delete;
  ~Readers() {
    for (int fd : fds) ::close(fd);
  }
};

// The real server program, started on a settings file, in this test's namespace.
class ServeProcess {
 public:
  ServeProcess(const fs::path& config, std::optional<rlimit> files) {
    pid_ = ::fork();
    if (pid_ == 0) {
      if (files && ::setrlimit(RLIMIT_NOFILE, &*files) != 0) ::_exit(126);
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 2);
      ::execl(TV_SERVE_PATH, TV_SERVE_PATH, config.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    for (int i = 0; i < 600 && raw_request(8080, "/api/ping").status != 200; ++i) std::this_thread::sleep_for(50ms);
  }
  ServeProcess(const ServeProcess&) = delete;
  ServeProcess& operator=(const ServeProcess&) = delete;
  ~ServeProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  // User and system CPU time so far.
  std::chrono::milliseconds cpu_time() const {
    std::ifstream in("/proc/" + std::to_string(pid_) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    unsigned long long user = 0, system = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
      if (i == 14) user = std::stoull(field);
      if (i == 15) system = std::stoull(field);
    }
    return std::chrono::milliseconds((user + system) * 1000 / static_cast<unsigned long long>(::sysconf(_SC_CLK_TCK)));
  }
  size_t entries(const char* what) const {
    size_t count = 0;
    std::error_code ec;
    for (auto it = fs::directory_iterator("/proc/" + std::to_string(pid_) + "/" + what, ec);
         !ec && it != fs::directory_iterator(); it.increment(ec))
      ++count;
    return count;
  }
  size_t threads() const { return entries("task"); }
  size_t descriptors() const { return entries("fd"); }
  std::string fd_list() const {
    std::string out;
    std::error_code ec;
    for (auto it = fs::directory_iterator("/proc/" + std::to_string(pid_) + "/fd", ec);
         !ec && it != fs::directory_iterator(); it.increment(ec))
      out += it->path().filename().string() + "->" + fs::read_symlink(it->path(), ec).string() + " ";
    return out;
  }

 private:
  pid_t pid_ = -1;
};

fs::path write_config(const fs::path& dir, const fs::path& media) {
  const fs::path config = dir / "config.json";
  write_file(config, R"({"device_name":"Test","folders":[{"id":"f1","path":")" + media.string() +
                         R"(","name":"Media","enabled":true,"video_count":0,"total_size":0}]})");
  return config;
}

TEST(HostileClients, OneAddressIsRefusedPastItsShareWhileAnotherIsServed) {
  if (!in_private_network()) GTEST_SKIP() << "needs a private network namespace (root)";
  LiveServer live{Config{}};
  ASSERT_TRUE(live.server);
  const std::string ping = "GET /api/ping HTTP/1.1\r\nHost: x\r\n\r\n";
  std::vector<std::unique_ptr<RawConnection>> held;
  for (unsigned i = 0; i < MAX_CONNECTIONS_PER_CLIENT; ++i) {
    held.push_back(std::make_unique<RawConnection>(live.port, "127.0.0.2"));
    held.back()->send(ping);
    ASSERT_EQ(held.back()->read_response().status, 200) << "connection " << i;
  }
  RawConnection over(live.port, "127.0.0.2");
  over.send(ping);
  EXPECT_EQ(over.read_response().status, 0) << "one connection more than the share was served";

  RawConnection other(live.port, "127.0.0.3");
  other.send(ping);
  EXPECT_EQ(other.read_response().body, "{\"ok\":true}");
  // The held connections are still served.
  held.front()->send(ping);
  EXPECT_EQ(held.front()->read_response().status, 200);
}

TEST(HostileClients, HundredsOfSlowReadersUnderTheUsualDescriptorLimit) {
  if (!in_private_network()) GTEST_SKIP() << "needs a private network namespace (root)";
  TempDir dir;
  const fs::path media = dir.path() / "media";
  make_sparse(media / "big.mkv", 64ull << 20);
  write_file(media / "small.mp4", "small");
  // The usual soft limit with room above it, as on most systems.
  const ServeProcess server(write_config(dir.path(), media), rlimit{1024, 4096});

  // Every slot but one holds a streaming file, from eight addresses of a full share each.
  const unsigned readers_wanted = MAX_CONNECTIONS - 1;
  Readers readers;
  unsigned refused = 0;
  for (unsigned i = 0; readers.fds.size() + refused < readers_wanted; ++i) {
    const std::string from = "127.0.1." + std::to_string(1 + i / MAX_CONNECTIONS_PER_CLIENT);
    const int fd = connect_from(from.c_str(), 8080);
    ASSERT_GE(fd, 0);
    std::string body;
    const int status = start_get(fd, "/media/f1/big.mkv", body);
    if (status != 200) {
      ::close(fd);
      ++refused;
      ADD_FAILURE() << "reader " << i << " from " << from << " got " << status;
      continue;
    }
    readers.fds.push_back(fd);  // and reads no more
  }
  EXPECT_EQ(refused, 0u);

  RawConnection client(8080);
  client.send("GET /api/ping HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(client.read_response().body, "{\"ok\":true}");
  client.send("GET /media/f1/small.mp4 HTTP/1.1\r\nHost: x\r\n\r\n");
  const RawResponse small = client.read_response();
  EXPECT_EQ(small.status, 200);
  EXPECT_EQ(small.body, "small");
}

TEST(HostileClients, FileThatShrinksWhileStreamingEndsItsTransfer) {
  if (!in_private_network()) GTEST_SKIP() << "needs a private network namespace (root)";
  TempDir dir;
  const fs::path media = dir.path() / "media";
  const uint64_t size = 64ull << 20;
  make_sparse(media / "clip.mkv", size);
  const ServeProcess server(write_config(dir.path(), media), std::nullopt);
  // Idle: the main thread and the library's listening thread, once the start-up ping's thread has gone.
  for (int i = 0; i < 400 && server.threads() > 2; ++i) std::this_thread::sleep_for(50ms);
  const size_t idle_threads = server.threads();
  const size_t idle_descriptors = server.descriptors();

  const int fd = connect_from("127.0.0.1", 8080);
  ASSERT_GE(fd, 0);
  std::string body;
  ASSERT_EQ(start_get(fd, "/media/f1/clip.mkv", body), 200);
  // Some of the body, slowly, then the file is cut short, as an editor rewriting it would.
  uint64_t received = body.size();
  char chunk[65536];
  while (received < (4u << 20)) {
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    ASSERT_GT(n, 0);
    received += static_cast<uint64_t>(n);
  }
  fs::resize_file(media / "clip.mkv", 1000);

  // The client gets what was under way, then the end of the connection.
  bool closed = false;
  const auto deadline = std::chrono::steady_clock::now() + 15s;
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 500) <= 0) continue;
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) {
      closed = true;
      break;
    }
    received += static_cast<uint64_t>(n);
  }
  ::close(fd);
  EXPECT_TRUE(closed) << "the connection stayed open after its file ended";
  EXPECT_LT(received, size);

  // No thread is left sending; the connection's thread and descriptors are gone.
  for (int i = 0; i < 400 && (server.threads() > idle_threads || server.descriptors() > idle_descriptors); ++i)
    std::this_thread::sleep_for(50ms);
  EXPECT_EQ(server.threads(), idle_threads);
  EXPECT_EQ(server.descriptors(), idle_descriptors) << server.fd_list();
  const auto before = server.cpu_time();
  std::this_thread::sleep_for(1s);
  EXPECT_LT(server.cpu_time() - before, 200ms) << "the server burns CPU with no client";
  EXPECT_EQ(raw_request(8080, "/api/ping").status, 200);
}

}  // namespace
}  // namespace tv::test
