// Catalogue answers that many requests share, on the real server: whole and
// identical bodies for a crowd asking at once, every change on disk or in the
// settings seen by the next answer, also while other answers of the old
// catalogue wait unread and while other clients keep asking, and the bound on
// the bytes of the catalogues that unread answers hold.
#ifdef _WIN32
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "common/path_text.h"
#include "live_server.h"
#include "private_network.h"
#include "raw_http.h"

namespace tv::test {
namespace {

namespace fs = std::filesystem;

// Enough videos that an answer is far larger than the socket buffers hold.
constexpr int VIDEOS = 3000;

class SharedAnswers : public testing::Test {
 protected:
  void SetUp() override {
    if (!in_private_network()) GTEST_SKIP() << "needs a private network namespace (root)";
    for (int i = 0; i < VIDEOS; ++i)
      write_file(dir_.path() / path_from_utf8("Season " + std::to_string(i % 10)) /
                     path_from_utf8("A rather long episode name number " + std::to_string(i) + ".mkv"),
                 "");
    serve(HELD_ANSWER_BYTES);
  }

  void serve(uint64_t held_answer_bytes) {
    Config config;
    config.device_name = "Den";
    config.folders = {make_folder("f1", dir_.str(), "Shows")};
    live_.reset();
    live_ = std::make_unique<LiveServer>(config, HEAD_DEADLINE, held_answer_bytes);
    ASSERT_TRUE(live_->server);
  }

  // A request whose answer's head is read and nothing more, through a small
  // receive buffer, so the rest waits at the server.
  std::unique_ptr<RawConnection> unread(const char* target) {
    auto connection = std::make_unique<RawConnection>(live_->port, nullptr, 1024);
    connection->send(std::string("GET ") + target + " HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(connection->read_response(true).status, 200) << target;
    return connection;
  }

  std::string get(const char* target) {
    const RawResponse r = raw_request(live_->port, target);
    EXPECT_EQ(r.status, 200) << target;
    return r.body;
  }

  TempDir dir_;
  std::unique_ptr<LiveServer> live_;
};

size_t listed_videos(const std::string& body) {
  const nlohmann::json answer = nlohmann::json::parse(body);
  size_t count = 0;
  for (const auto& folder : answer["folders"]) count += folder["files"].size();
  return count;
}

bool names(const std::string& body, const std::string& text) { return body.find(text) != std::string::npos; }

TEST_F(SharedAnswers, CrowdAskingAtOnceGetsWholeIdenticalBodies) {
  for (const char* target : {"/api/libraries", "/api/tree"}) {
    constexpr int CROWD = 48;
    std::vector<std::unique_ptr<RawConnection>> crowd;
    for (int i = 0; i < CROWD; ++i) crowd.push_back(std::make_unique<RawConnection>(live_->port));
    // Every request is sent before any answer is read.
    for (auto& connection : crowd) connection->send(std::string("GET ") + target + " HTTP/1.1\r\nHost: x\r\n\r\n");
    std::vector<std::string> bodies;
    for (auto& connection : crowd) {
      const RawResponse r = connection->read_response();
      ASSERT_EQ(r.status, 200) << target;
      EXPECT_EQ(r.header("Content-Type"), "application/json");
      bodies.push_back(r.body);
    }
    const std::string alone = get(target);
    for (const std::string& body : bodies) {
      ASSERT_EQ(body, alone) << target;
    }
    if (std::string(target) == "/api/libraries") {
      EXPECT_EQ(listed_videos(alone), size_t{VIDEOS});
    }
  }
}

TEST_F(SharedAnswers, NextAnswerSeesEveryChangeWhileOldAnswersWaitUnread) {
  struct Change {
    const char* what;
    std::function<void()> make;
    std::string shown;  // text the next answers hold
    bool present;
  };
  const fs::path added = dir_.path() / "Season 3" / "Added later.mp4";
  const fs::path removed = dir_.path() / "Season 4" / "A rather long episode name number 4.mkv";
  const std::vector<Change> changes = {
      {"a file added", [&] { write_file(added, "12345"); }, "Added later.mp4", true},
      {"a file removed", [&] { fs::remove(removed); }, "number 4.mkv", false},
      {"a file grown", [&] { write_file(added, "1234567"); }, "\"name\":\"Added later.mp4\",\"size\":7", true},
      {"the device renamed", [&] { live_->state->config.lock()->device_name = "Attic"; }, "\"device_name\":\"Attic\"",
       true},
  };
  std::vector<std::unique_ptr<RawConnection>> unread;
  for (const Change& change : changes) {
    // Answers of the catalogue as it stands, asked and never read.
    for (const char* target : {"/api/libraries", "/api/tree"})
      for (int i = 0; i < 4; ++i) unread.push_back(this->unread(target));
    change.make();
    for (const char* target : {"/api/libraries", "/api/tree"})
      EXPECT_EQ(names(get(target), change.shown), change.present) << change.what << " in " << target;
  }
}

TEST_F(SharedAnswers, AnswerAskedAfterAFileIsAddedHoldsItWhileOthersKeepAsking) {
  std::atomic<bool> stop{false};
  std::vector<std::thread> askers;
  for (int t = 0; t < 4; ++t)
    askers.emplace_back([&] {
      while (!stop.load()) {
        const RawResponse r = raw_request(live_->port, "/api/libraries");
        if (r.status != 200) ADD_FAILURE() << "status " << r.status;
      }
    });
  for (int round = 0; round < 20; ++round) {
    const std::string name = "New " + std::to_string(round) + ".mp4";
    write_file(dir_.path() / path_from_utf8(name), "x");
    EXPECT_TRUE(names(get("/api/libraries"), name)) << name;
  }
  stop = true;
  for (auto& asker : askers) asker.join();
}

// Unread answers hold their texts only past what the sockets' buffers take
// (megabytes): this share's catalogue is some 9 MB from 3,000 videos deep
// below long non-ASCII names, each of whose bytes its URL writes as three.
TEST(SharedAnswersBound, UnreadAnswersOfOlderCataloguesAreCutPastTheBound) {
  if (!in_private_network()) GTEST_SKIP() << "needs a private network namespace (root)";
  TempDir dir;
  std::string long_name;
  for (int i = 0; i < 120; ++i) long_name += "\xC3\xA9";
  const fs::path deep =
      dir.path() / path_from_utf8(long_name + "1") / path_from_utf8(long_name + "2") / path_from_utf8(long_name + "3");
  for (int i = 0; i < 3000; ++i)
    write_file(deep / path_from_utf8(long_name.substr(0, 200) + std::to_string(i) + ".mp4"), "");
  Config config;
  config.folders = {make_folder("f1", dir.str(), "Deep")};
  size_t catalogue = 0;
  {
    LiveServer sizing(config);
    ASSERT_TRUE(sizing.server);
    catalogue = raw_request(sizing.port, "/api/libraries").body.size();
  }
  ASSERT_GT(catalogue, size_t{8} << 20);
  // Room for two catalogues and a half: of four that differ, the two given out first go.
  LiveServer live(config, HEAD_DEADLINE, catalogue * 5 / 2);
  ASSERT_TRUE(live.server);
  std::vector<std::unique_ptr<RawConnection>> held;
  for (int version = 0; version < 4; ++version) {
    write_file(dir.path() / path_from_utf8("Version " + std::to_string(version) + ".mp4"), "");
    for (int twice = 0; twice < 2; ++twice) {
      // Asked again, an unchanged catalogue shares its text and adds nothing.
      held.push_back(std::make_unique<RawConnection>(live.port, nullptr, 1024));
      held.back()->send("GET /api/libraries HTTP/1.1\r\nHost: x\r\n\r\n");
      ASSERT_EQ(held.back()->read_response(true).status, 200);
    }
  }
  // The older four, read at some 320 KB/s each: the watch looks once a
  // second, long before a whole answer could be read this way.
  for (auto& connection : held) {
    const int bytes = 256 << 10;
    ::setsockopt(connection->fd(), SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&bytes), sizeof bytes);
  }
  std::vector<size_t> received(4, 0);
  std::vector<bool> ended(4, false);
  while (std::find(ended.begin(), ended.end(), false) != ended.end()) {
    for (size_t i = 0; i < 4; ++i) {
      if (ended[i]) continue;
      const std::string piece = held[i]->read_some(32 << 10);
      received[i] += piece.size();
      ended[i] = piece.empty() || received[i] >= catalogue;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  for (size_t i = 0; i < 4; ++i) EXPECT_LT(received[i], catalogue) << "connection " << i << " was not cut";
  // The newer four are read whole.
  for (size_t i = 4; i < held.size(); ++i) {
    size_t whole = 0;
    for (std::string piece; whole < catalogue && !(piece = held[i]->read_some(1 << 20)).empty();) whole += piece.size();
    EXPECT_GE(whole, catalogue) << "connection " << i;
  }
}

}  // namespace
}  // namespace tv::test
