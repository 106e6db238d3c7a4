// What clients do to a server that runs for days: one address holding many connections.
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
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "live_server.h"
#include "private_network.h"
#include "raw_http.h"

namespace tv::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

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

}  // namespace
}  // namespace tv::test
