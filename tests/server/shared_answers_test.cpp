// Catalogue answers that many requests share, on the real server: whole and
// identical bodies for a crowd asking at once, and every change on disk or in
// the settings seen by the next answer, also while other answers of the old
// catalogue wait unread and while other clients keep asking.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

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
      write_file(dir_.path() / ("Season " + std::to_string(i % 10)) /
                     ("A rather long episode name number " + std::to_string(i) + ".mkv"),
                 "");
    Config config;
    config.device_name = "Den";
    config.folders = {make_folder("f1", dir_.str(), "Shows")};
    live_ = std::make_unique<LiveServer>(config);
    ASSERT_TRUE(live_->server);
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
      for (int i = 0; i < 4; ++i) {
        unread.push_back(std::make_unique<RawConnection>(live_->port));
        unread.back()->send(std::string("GET ") + target + " HTTP/1.1\r\nHost: x\r\n\r\n");
        ASSERT_EQ(unread.back()->read_response(true).status, 200);
      }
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
    write_file(dir_.path() / name, "x");
    EXPECT_TRUE(names(get("/api/libraries"), name)) << name;
  }
  stop = true;
  for (auto& asker : askers) asker.join();
}

}  // namespace
}  // namespace tv::test
