// A rescan of large shares while a player seeks: the real media server on
// loopback (in a network namespace of the test's own) answers new range
// requests at once, not when the walk is over.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "app/commands/state_commands.h"
#include "common/path_text.h"
#include "curl_client.h"
#include "private_network.h"
#include "server/http_server.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"

namespace tv::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::duration_cast;
using std::chrono::milliseconds;

constexpr int TREE_DIRS = 50;
constexpr int VIDEOS_PER_DIR = 20;
// The rescan is made to last about this long here, whatever the disk's speed.
constexpr milliseconds RESCAN_GOAL{2000};
constexpr size_t MAX_SHARES = 2000;

// A share of TREE_DIRS folders of videos, two levels deep.
void make_tree(const fs::path& root) {
  for (int d = 0; d < TREE_DIRS; ++d) {
    const fs::path dir = root / ("season " + std::to_string(d / 10)) / ("disc " + std::to_string(d));
    fs::create_directories(dir);
    for (int v = 0; v < VIDEOS_PER_DIR; ++v) write_file(dir / ("episode " + std::to_string(v) + ".mkv"), "");
  }
}

TEST(RescanWhileServing, RangeRequestsAreAnsweredDuringTheWalk) {
  enter_private_network();
  if (!in_private_network()) GTEST_SKIP() << "the server listens on every address: only inside a private network";
  TempDir temp;
  const fs::path tree = temp.path() / "tree";
  make_tree(tree);
  const std::string clip = std::string(1 << 20, 'v') + "end";
  write_file(temp.path() / "player" / "clip.mp4", clip);

  // As many shares of the tree as make the rescan last about RESCAN_GOAL:
  // each listed under an id of its own, so each is walked.
  const auto walk_start = Clock::now();
  const VideoCount one = count_videos(tree);
  const auto one_walk = std::max(milliseconds(1), duration_cast<milliseconds>(Clock::now() - walk_start));
  ASSERT_EQ(one.count, uint32_t{TREE_DIRS * VIDEOS_PER_DIR});
  const size_t shares = std::clamp<size_t>(static_cast<size_t>(RESCAN_GOAL / one_walk), 2, MAX_SHARES);
  Config config{"Den", {Folder{"fplayer", path_text(temp.path() / "player"), "player", true, 0, 0}}, std::nullopt};
  for (size_t i = 0; i < shares; ++i)
    config.folders.push_back(Folder{"f" + std::to_string(i), path_text(tree), "share", true, 0, 0});
  auto state = std::make_shared<AppState>(temp.path() / "config.json", config, "127.0.0.1");
  std::vector<std::string> lines;
  const HttpServerHandle server = start_http_server(state, [&](std::string_view line) { lines.emplace_back(line); });
  ASSERT_TRUE(server);
  const std::string url = "http://127.0.0.1:" + std::to_string(server_port(*server)) + "/media/fplayer/clip.mp4";

  // Seeks, each on a new connection, for as long as the rescan runs.
  const auto rescan_start = Clock::now();
  auto rescan = std::async(std::launch::async, [&] { return rescan_folders(*state); });
  std::vector<milliseconds> waits;
  while (rescan.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
    const size_t at = (waits.size() * 7919) % (clip.size() - 100);
    const auto asked = Clock::now();
    CurlClient client;
    const CurlResult got =
        client.get(url, {"Range: bytes=" + std::to_string(at) + "-" + std::to_string(at + 99)});
    waits.push_back(duration_cast<milliseconds>(Clock::now() - asked));
    ASSERT_EQ(got.status, 206) << got.code;
    ASSERT_EQ(got.body, clip.substr(at, 100));
  }
  const StateSnapshot after = rescan.get();
  const auto rescan_took = duration_cast<milliseconds>(Clock::now() - rescan_start);

  for (size_t i = 1; i < after.folders.size(); ++i) EXPECT_EQ(after.folders[i].video_count, one.count);
  EXPECT_EQ(after.folders[0].video_count, 1u);
  // Held for the walk, the lock would make a seek wait for most of it.
  ASSERT_GE(waits.size(), 3u) << "the rescan took " << rescan_took.count() << " ms";
  const milliseconds longest = *std::max_element(waits.begin(), waits.end());
  EXPECT_LT(longest * 4, rescan_took) << waits.size() << " seeks during a rescan of " << shares << " shares";
}

}  // namespace
}  // namespace tv::test
