// On Windows a cut connection must end although the shutdown does not wake
// the library's thread that waits on it, long before its idle time-out, and
// fresh clients keep being taken in meanwhile. This build's shutdown does
// nothing (held_shutdown.cpp), so only the server's own way of ending a cut
// connection can end one.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "held_shutdown.h"
#include "live_server.h"
#include "private_network.h"
#include "raw_http.h"

namespace tv::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr unsigned SILENT_ADDRESSES = 4;
// Cut connections held open at once, each of which must end promptly.
constexpr unsigned CUTS_WANTED = 16;

TEST(HeldCuts, CutConnectionsEndLongBeforeTheIdleTimeOutWhileFreshClientsComeIn) {
  if (!in_private_network()) GTEST_SKIP() << "needs a private network namespace";
  TempDir dir;
  // No request reaches its deadline here, and the idle time-out is two minutes.
  LiveServer live{Config{}, 10min};
  ASSERT_TRUE(live.server);

  // Every slot held by hosts that sent part of a head and then went silent.
  const auto opened = Clock::now();
  std::vector<std::unique_ptr<RawConnection>> silent;
  const unsigned per_address = (MAX_CONNECTIONS + SILENT_ADDRESSES - 1) / SILENT_ADDRESSES;
  for (unsigned i = 0; i < per_address * SILENT_ADDRESSES; ++i) {
    const std::string from = "127.0.0." + std::to_string(2 + i % SILENT_ADDRESSES);
    silent.push_back(std::make_unique<RawConnection>(live.port, from.c_str()));
    ASSERT_TRUE(silent.back()->connected()) << "silent connection " << i;
    silent.back()->send("GET /api/ping HTTP/1.1\r\nX-Half: ");
  }
  std::this_thread::sleep_for(1s);

  // Fresh clients, from addresses of their own, take silent ones' places
  // and stay connected, so no connection but the cut ones ends and wakes the
  // library's threads.
  std::vector<std::unique_ptr<RawConnection>> fresh;
  for (unsigned i = 0; held_cuts() < CUTS_WANTED && i < 2 * CUTS_WANTED; ++i) {
    const std::string from = "127.0.0." + std::to_string(100 + i / 32);
    fresh.push_back(std::make_unique<RawConnection>(live.port, from.c_str()));
    fresh.back()->send("GET /api/ping HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_EQ(fresh.back()->read_response().status, 200) << "fresh client " << i << " after "
                                                         << held_cuts() << " cuts";
  }
  const unsigned cuts = held_cuts();
  std::printf("%u cuts after %lld s\n", cuts,
              static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - opened).count()));
  ASSERT_GE(cuts, CUTS_WANTED) << "the cuts did not go through this build's shutdown";

  // Far within the two-minute idle time-out, every connection cut has ended.
  const auto end = Clock::now() + 20s;
  unsigned ended = 0;
  while (Clock::now() < end) {
    ended = 0;
    for (const auto& connection : silent) ended += connection->closed_by_peer(0) ? 1 : 0;
    if (ended >= cuts) break;
    std::this_thread::sleep_for(200ms);
  }
  EXPECT_GE(ended, cuts) << "cut connections still open";
  std::printf("%u ended after %lld s\n", ended,
              static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - opened).count()));
  EXPECT_LT(Clock::now() - opened, 100s) << "too slow to tell the idle time-out from a prompt end";
}

}  // namespace
}  // namespace tv::test
