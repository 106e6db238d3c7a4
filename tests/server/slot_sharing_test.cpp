// At its connection limit the server takes a newcomer in place of the
// connection that has waited longest for an unfinished request: hosts that
// trickle requests into every slot and come back at once when cut cannot keep
// a player out, and answers already streaming keep their place.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "live_server.h"
#include "private_network.h"
#include "raw_http.h"
#include "trickle_crowd.h"

namespace tv::test {
namespace {

using namespace std::chrono_literals;

#ifdef _WIN32
// Wine runs the server, its threads and every client in one process, several
// times slower than Linux at opening and ending connections.
constexpr unsigned CROWD_ADDRESSES = 2;
constexpr unsigned PER_ADDRESS = 2 * MAX_CONNECTIONS_PER_CLIENT;
constexpr auto ANSWER_BOUND = 40s;
#else
constexpr unsigned CROWD_ADDRESSES = 8;
constexpr unsigned PER_ADDRESS = MAX_CONNECTIONS_PER_CLIENT;
constexpr auto ANSWER_BOUND = 20s;
#endif

const std::string PING = "GET /api/ping HTTP/1.1\r\nHost: x\r\n\r\n";

TEST(SlotSharing, FreshClientIsAnsweredWhileACrowdTricklesIntoEverySlot) {
  if (!in_private_network()) GTEST_SKIP() << "needs a private network namespace (root)";
  TempDir dir;
  // Larger than what the socket buffers take in, so its answer is still streaming.
  const std::string bytes = pattern_bytes(32u << 20, 3);
  write_file(dir.path() / "media" / "long.mkv", bytes);
  Config config;
  config.folders.push_back(make_folder("f1", (dir.path() / "media").string(), "Media"));
  // No trickled request reaches its deadline here: only making room lets a newcomer in.
  LiveServer live{config, 10min};
  ASSERT_TRUE(live.server);

  // The oldest connections, each with an answer under way and unread.
  std::vector<std::unique_ptr<RawConnection>> readers;
  for (int i = 0; i < 4; ++i) {
    readers.push_back(std::make_unique<RawConnection>(live.port));
    readers.back()->send("GET /media/f1/long.mkv HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_EQ(readers.back()->read_response(true).status, 200) << "reader " << i;
  }

  ASSERT_GE(CROWD_ADDRESSES * PER_ADDRESS, MAX_CONNECTIONS) << "the crowd would not fill the server";
  std::optional<Answered> fresh;
  {
    TrickleCrowd crowd(live.port, mixed_crowd(CROWD_ADDRESSES), PER_ADDRESS, 1s);
    for (int i = 0; i < 1200 && !crowd.started(); ++i) std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(crowd.started()) << "the crowd could not open its connections";
    fresh = time_to_answer(live.port, PING, 3 * ANSWER_BOUND);
  }
  ASSERT_TRUE(fresh) << "a fresh client was kept out for " << (3 * ANSWER_BOUND).count() << " s";
  EXPECT_EQ(fresh->status_line.substr(0, 12), "HTTP/1.1 200") << fresh->status_line;
  EXPECT_LE(fresh->after, ANSWER_BOUND) << "after " << fresh->tries << " tries";

  // Every streaming answer arrives whole.
  for (size_t i = 0; i < readers.size(); ++i) {
    size_t received = 0;
    for (std::string piece; received < bytes.size() && !(piece = readers[i]->read_some(1u << 20)).empty();)
      received += piece.size();
    EXPECT_EQ(received, bytes.size()) << "reader " << i << " was cut";
  }
}

}  // namespace
}  // namespace tv::test
