// At its connection limit the server takes a newcomer in place of a
// connection of the address that holds the most: hosts that trickle requests
// into every slot, or ask whole answers and read them slowly or never, and
// come back at once when cut cannot keep a player out; a player holding a few
// connections keeps them, however it sends or reads.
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
// While no connection ends, Wine's listening thread can miss a newcomer for a minute.
constexpr auto WHOLE_ANSWER_BOUND = 90s;
constexpr unsigned READER_ADDRESSES = 5;
constexpr unsigned FRESH_TRIES = 2;
constexpr unsigned TWO_PACKET_TRIES = 2;
constexpr unsigned TRICKLERS_PER_ADDRESS = MAX_CONNECTIONS / 8;
#else
constexpr unsigned CROWD_ADDRESSES = 8;
constexpr unsigned PER_ADDRESS = MAX_CONNECTIONS_PER_CLIENT;
constexpr auto ANSWER_BOUND = 20s;
constexpr auto WHOLE_ANSWER_BOUND = ANSWER_BOUND;
constexpr unsigned READER_ADDRESSES = 5;
constexpr unsigned FRESH_TRIES = 3;
constexpr unsigned TWO_PACKET_TRIES = 4;
constexpr unsigned TRICKLERS_PER_ADDRESS = MAX_CONNECTIONS_PER_CLIENT;
#endif
// Enough connections per address that the readers fill every slot.
constexpr unsigned READERS_PER_ADDRESS = (MAX_CONNECTIONS + READER_ADDRESSES - 1) / READER_ADDRESSES + 1;

const std::string PING = "GET /api/ping HTTP/1.1\r\nHost: x\r\n\r\n";
// A fresh client from an address no one else uses.
constexpr const char* FRESH_FROM = "127.0.0.99";

// Connections from 127.0.0.1 whose answers stream, started before a crowd and
// read only once it has gone: none of them may be cut.
class EarlyReaders {
 public:
  EarlyReaders(uint16_t port, const std::string& target) {
    for (int i = 0; i < 4; ++i) {
      readers_.push_back(std::make_unique<RawConnection>(port));
      readers_.back()->send("GET " + target + " HTTP/1.1\r\nHost: x\r\n\r\n");
      EXPECT_EQ(readers_.back()->read_response(true).status, 200) << "reader " << i;
    }
  }
  void expect_every_byte(size_t size) {
    for (size_t i = 0; i < readers_.size(); ++i) {
      size_t received = 0;
      for (std::string piece; received < size && !(piece = readers_[i]->read_some(1u << 20)).empty();)
        received += piece.size();
      EXPECT_EQ(received, size) << "reader " << i << " was cut";
    }
  }

 private:
  std::vector<std::unique_ptr<RawConnection>> readers_;
};

// A server with one file larger than what the socket buffers take in, so
// that its answers are still streaming while nobody reads them.
struct LongFileServer {
  LongFileServer() : bytes(pattern_bytes(32u << 20, 3)) {
    write_file(dir.path() / "media" / "long.mkv", bytes);
    Config config;
    config.folders.push_back(make_folder("f1", (dir.path() / "media").string(), "Media"));
    // No trickled request reaches its deadline here: only making room lets a newcomer in.
    live = std::make_unique<LiveServer>(config, 10min);
  }
  TempDir dir;
  std::string bytes;
  std::unique_ptr<LiveServer> live;
};
const std::string LONG_FILE = "/media/f1/long.mkv";

bool wait_started(const TrickleCrowd& crowd) {
  for (int i = 0; i < 1200 && !crowd.started(); ++i) std::this_thread::sleep_for(100ms);
  return crowd.started();
}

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

// Whole requests for a long answer fill every slot from several addresses:
// read slowly through a small window, or never read and renewed now and then.
TEST(SlotSharing, FreshClientIsAnsweredWhileWholeRequestsFromSeveralAddressesHoldEverySlot) {
  if (!in_private_network()) GTEST_SKIP() << "needs a private network namespace (root)";
  struct Crowd {
    const char* what;
    size_t read_per_round;
    unsigned renew_rounds;
  };
  for (const Crowd& kind : {Crowd{"slow readers", 4096, 0}, Crowd{"paused streams", 0, 20}}) {
    SCOPED_TRACE(kind.what);
    LongFileServer server;
    ASSERT_TRUE(server.live->server);
    EarlyReaders early(server.live->port, LONG_FILE);
    {
      TrickleCrowd crowd(server.live->port,
                         reader_crowd(READER_ADDRESSES, LONG_FILE, kind.read_per_round, kind.renew_rounds),
                         READERS_PER_ADDRESS, 1s);
      ASSERT_TRUE(wait_started(crowd)) << "the crowd could not open its connections";
      for (unsigned i = 0; i < FRESH_TRIES; ++i) {
        const std::optional<Answered> fresh =
            time_to_answer(server.live->port, PING, 2 * WHOLE_ANSWER_BOUND, FRESH_FROM);
        ASSERT_TRUE(fresh) << "try " << i << ": a fresh client was kept out for "
                           << (2 * WHOLE_ANSWER_BOUND).count() << " s";
        EXPECT_EQ(fresh->status_line.substr(0, 12), "HTTP/1.1 200") << fresh->status_line;
        EXPECT_LE(fresh->after, WHOLE_ANSWER_BOUND) << "try " << i << " after " << fresh->tries << " tries";
      }
    }
    early.expect_every_byte(server.bytes.size());
  }
}

// A client whose head arrives in two packets a second apart, as one lost
// segment on a poor link makes it, while eight addresses trickle into every
// slot and come back at once when cut: it is never the one cut.
TEST(SlotSharing, HeadInTwoPacketsIsNeverCutWhileEightAddressesTrickle) {
  if (!in_private_network()) GTEST_SKIP() << "needs a private network namespace (root)";
#ifdef _WIN32
  // Wine's listening thread can leave a newcomer in the backlog for minutes
  // while no connection ends; that wait, not the choice of whom to cut, is
  // what this would time there. The choice is the same code on both systems.
  GTEST_SKIP() << "under Wine a newcomer can wait in the backlog for minutes";
#endif
  LongFileServer server;
  ASSERT_TRUE(server.live->server);
  EarlyReaders early(server.live->port, LONG_FILE);
  {
    TrickleCrowd crowd(server.live->port, mixed_crowd(8), TRICKLERS_PER_ADDRESS, 1s);
    ASSERT_TRUE(wait_started(crowd)) << "the crowd could not open its connections";
    // Once the crowd's connections are in, each newcomer of theirs may take another's place.
    std::this_thread::sleep_for(2s);
    for (unsigned i = 0; i < TWO_PACKET_TRIES; ++i) {
      const std::optional<std::string> status = two_packet_request(
          server.live->port, "GET /api/ping HTTP/1.1\r\nHo", "st: x\r\n\r\n", 1s, 3 * ANSWER_BOUND, FRESH_FROM);
      ASSERT_TRUE(status) << "try " << i << ": cut or kept out";
      EXPECT_EQ(status->substr(0, 12), "HTTP/1.1 200") << *status;
    }
  }
  early.expect_every_byte(server.bytes.size());
}

}  // namespace
}  // namespace tv::test
