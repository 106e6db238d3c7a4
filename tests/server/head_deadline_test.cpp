// A request, head and body, has a total deadline, however steadily its bytes
// come: trickled heads and bodies are cut off at it, while slow but whole
// requests and long answers are not. The server here has a short deadline;
// the program's own is HEAD_DEADLINE.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "live_server.h"
#include "raw_http.h"

namespace tv::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds DEADLINE = 4s;
const std::string PING = "GET /api/ping HTTP/1.1\r\nHost: x\r\n\r\n";

// Sends `request` in `pieces` parts spread evenly over `over`.
void send_slowly(RawConnection& connection, const std::string& request, size_t pieces,
                 std::chrono::milliseconds over) {
  const size_t step = (request.size() + pieces - 1) / pieces;
  for (size_t at = 0; at < request.size(); at += step) {
    if (at != 0) std::this_thread::sleep_for(over / pieces);
    connection.send(std::string_view(request).substr(at, step));
  }
}

TEST(HeadDeadline, TrickledRequestsAreCutAtTheirDeadline) {
  LiveServer live{Config{}, DEADLINE};
  ASSERT_TRUE(live.server);

  struct Case {
    const char* label;
    std::string at_once;  // sent before the trickle
    std::string trickle;  // one byte of it per round; never a whole request
    bool after_answer;    // a whole request is answered first on the same connection
  };
  const std::string slow_header = "X-Slow: " + std::string(4000, 'a');
  const std::string body(4000, 'b');
  const std::string sized = "POST /api/ping HTTP/1.1\r\nHost: x\r\nContent-Length: 4000\r\n\r\n";
  const std::string chunked = "PUT /api/ping HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";
  const std::vector<Case> table = {
      {"request line trickled", "", "GET /api/ping HTTP/1.1\r\n" + slow_header, false},
      {"headers trickled after a whole request line", "GET /api/ping HTTP/1.1\r\n", slow_header, false},
      {"second head on a kept-alive connection", "", "GET /api/ping HTTP/1.1\r\n" + slow_header, true},
      {"body of a given length trickled", sized, body, false},
      {"body of a given length after a kept-alive answer", sized, body, true},
      {"chunked body trickled", chunked + "FA0\r\n", body, false},
      {"chunked body whole, its trailer trickled", chunked + "4\r\nbody\r\n0\r\n", slow_header, false},
  };
  struct Trickler {
    const char* label = "";
    std::unique_ptr<RawConnection> connection;
    std::string trickle;
    size_t sent = 0;
    Clock::time_point started;  // when the request's clock started: connection, or the answer before
    std::optional<Clock::duration> lasted;
  };
  std::vector<Trickler> cases(table.size());
  for (size_t i = 0; i < table.size(); ++i) {
    Trickler& t = cases[i];
    t.label = table[i].label;
    t.started = Clock::now();
    t.connection = std::make_unique<RawConnection>(live.port);
    ASSERT_TRUE(t.connection->connected()) << t.label;
    if (table[i].after_answer) {
      t.connection->send(PING);
      ASSERT_EQ(t.connection->read_response().status, 200) << t.label;
      t.started = Clock::now();
    }
    t.connection->send(table[i].at_once);
    t.trickle = table[i].trickle;
  }

  // A byte every 250 ms keeps each connection far from idle.
  const auto give_up = Clock::now() + DEADLINE + 20s;
  for (bool open = true; open && Clock::now() < give_up;) {
    open = false;
    for (Trickler& t : cases) {
      if (t.lasted) continue;
      if (t.connection->closed_by_peer(0)) {
        t.lasted = Clock::now() - t.started;
        continue;
      }
      open = true;
      t.connection->send(std::string_view(t.trickle).substr(t.sent++, 1));
    }
    std::this_thread::sleep_for(250ms);
  }

  for (Trickler& t : cases) {
    SCOPED_TRACE(t.label);
    ASSERT_TRUE(t.lasted) << "still open " << std::chrono::duration_cast<std::chrono::seconds>(DEADLINE + 20s).count()
                          << " s after its request began";
    EXPECT_GE(*t.lasted, DEADLINE - 500ms) << "cut before its deadline";
    EXPECT_LE(*t.lasted, DEADLINE + 6s) << "cut long after its deadline";
    EXPECT_EQ(t.connection->read_response().status, 0) << "the unfinished request was answered";
  }
  RawConnection after(live.port);
  after.send(PING);
  EXPECT_EQ(after.read_response().status, 200);
}

TEST(HeadDeadline, SlowWholeRequestsAndLongAnswersAreNotCut) {
  TempDir dir;
  const std::string bytes = pattern_bytes(24u << 20, 7);
  write_file(dir.path() / "media" / "long.mkv", bytes);
  Config config;
  config.folders.push_back(make_folder("f1", (dir.path() / "media").string(), "Media"));
  LiveServer live{config, DEADLINE};
  ASSERT_TRUE(live.server);

  // Two slow heads on one connection, together longer than one deadline:
  // the second's clock starts at the first answer, not at the connection.
  RawConnection slow(live.port);
  send_slowly(slow, PING, 8, DEADLINE / 2);
  EXPECT_EQ(slow.read_response().body, "{\"ok\":true}");
  send_slowly(slow, PING, 8, DEADLINE * 4 / 5);
  EXPECT_EQ(slow.read_response().body, "{\"ok\":true}");
  // The same for requests with bodies, which the server skips.
  send_slowly(slow, "POST /api/ping HTTP/1.1\r\nHost: x\r\nContent-Length: 16\r\n\r\n0123456789abcdef", 8,
              DEADLINE * 4 / 5);
  EXPECT_EQ(slow.read_response().body, "{\"ok\":true}");
  send_slowly(slow, "PUT /api/ping HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n8\r\n01234567\r\n0\r\n\r\n",
              8, DEADLINE * 4 / 5);
  EXPECT_EQ(slow.read_response().body, "{\"ok\":true}");

  // An answer read slowly for more than two deadlines arrives whole.
  RawConnection reader(live.port);
  const auto started = Clock::now();
  reader.send("GET /media/f1/long.mkv HTTP/1.1\r\nHost: x\r\n\r\n");
  std::string received;
  // At least one pause per 64 KiB read: the reading takes well over two deadlines.
  const auto pace = DEADLINE * 5 / 2 / (bytes.size() / 65536);
  auto whole = [&] {
    const size_t end = received.find("\r\n\r\n");
    return end != std::string::npos && received.size() >= end + 4 + bytes.size();
  };
  for (std::string piece; !whole() && !(piece = reader.read_some(65536)).empty();) {
    received += piece;
    std::this_thread::sleep_for(pace);
  }
  EXPECT_GT(Clock::now() - started, DEADLINE * 2);
  const size_t body_at = received.find("\r\n\r\n");
  ASSERT_NE(body_at, std::string::npos) << "no answer";
  EXPECT_EQ(received.substr(0, 12), "HTTP/1.1 200");
  EXPECT_TRUE(received.compare(body_at + 4, std::string::npos, bytes) == 0)
      << "the body was cut after " << received.size() - body_at - 4 << " of " << bytes.size() << " bytes";
}

}  // namespace
}  // namespace tv::test
