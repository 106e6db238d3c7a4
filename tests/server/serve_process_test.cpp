// The thread body as the program runs it: its lines on standard error only.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "live_server.h"
#include "private_network.h"
#include "raw_http.h"

extern char** environ;

namespace tv::test {
namespace {

std::string read_for(int fd, int ms) {
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (text.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char chunk[512];
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n <= 0) break;
    text.append(chunk, static_cast<size_t>(n));
  }
  return text;
}

TEST(ServeHttp, ListensAndLogsToStandardError) {
  if (!in_private_network()) GTEST_SKIP() << "needs a private network namespace (root)";
  TempDir dir;
  write_file(dir.path() / "config.json", R"({"device_name":"Den","folders":[]})");
  int err[2], out[2];
  ASSERT_EQ(::pipe(err), 0);
  ASSERT_EQ(::pipe(out), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  const std::string config = (dir.path() / "config.json").string();
  char* argv[] = {const_cast<char*>(TV_SERVE_PATH), const_cast<char*>(config.c_str()), nullptr};
  pid_t child = 0;
  ASSERT_EQ(posix_spawn(&child, TV_SERVE_PATH, &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(err[1]);
  ::close(out[1]);

  EXPECT_EQ(read_for(err[0], 5000), "Tessvane HTTP server listening on port 8080\n");
  EXPECT_EQ(raw_request(8080, "/api/ping").body, "{\"ok\":true}");
  ::kill(child, SIGTERM);
  ::waitpid(child, nullptr, 0);
  EXPECT_EQ(read_for(out[0], 100), "");
  ::close(err[0]);
  ::close(out[0]);
}

}  // namespace
}  // namespace tv::test
