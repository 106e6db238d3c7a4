// Shared folders named in many scripts, and names that Win32 rewrites in a
// plain path, served by the real media server on loopback: the rescan's
// counts, /api/libraries and /api/tree agree on every video, and each listed
// URL streams that file's exact bytes.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/commands/state_commands.h"
#include "server/catalogue.h"
#include "common/path_text.h"
#include "curl_client.h"
#include "private_network.h"
#include "server/http_server.h"
#include "support/file_bytes.h"
#include "support/literal_path.h"
#include "support/temp_dir.h"

namespace tv::test {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Relative path (UTF-8, "/" between components) to the file's bytes.
using Files = std::map<std::string, std::string>;

// Cyrillic, CJK, precomposed and decomposed accents, and a name outside the
// Basic Multilingual Plane (a surrogate pair in UTF-16), with videos at every depth.
const std::vector<std::string> SHARE_VIDEOS = {
    "top.mp4",
    "Фильмы/один.mkv",
    "Фильмы/日本語 dir/二つ目.webm",
    "Фильмы/日本語 dir/Ünter 😀/x.mp4",
    "日本語 dir/映画.MOV",
    "ascii_sub/Ünter/Cafe\xCC\x81 ёж.avi",
    "ascii_sub/plain.mp4",
};
const std::vector<std::string> VIDEOS_FOLDER_VIDEOS = {"клип 😀.mp4", "ü/straße.mkv"};
// Names that a plain Win32 path trims (a trailing dot or space) or takes for
// a device (with an extension too), common on drives written by other
// systems, and a path longer than MAX_PATH (260).
std::string long_name(char letter) { return "A series with a long name " + std::string(44, letter); }
const std::vector<std::string> REWRITTEN_VIDEOS = {
    "Trailing dot./clip.mp4",
    "Trailing space /clip.mp4",
    "Trailing space /nul.mkv",
    "aux/inside.mp4",
    "con/inside.mkv",
    "nul/inside.webm",
    "com1/inside.avi",
    "con.mp4",
    "Trailing dot./aux/con.mp4",
    long_name('a') + "/" + long_name('b') + "/" + long_name('c') + "/" + long_name('d') + "/episode 1.mp4",
};

// Never listed nor counted.
const std::vector<std::string> NOT_VIDEOS = {"Фильмы/заметки.txt", "Фильмы/日本語 dir/Ünter 😀/x.mp4.part",
                                             "Пусто/readme.md"};

// Writes each file with bytes of its own (its index and path), so a body
// names the one file it came from.
Files write_tree(const fs::path& root, const std::vector<std::string>& videos) {
  Files files;
  for (size_t i = 0; i < videos.size(); ++i) {
    const std::string bytes = "video " + std::to_string(i) + std::string(i * 37, '#') + " " + videos[i];
    write_file(literal_path(root / path_from_utf8(videos[i])), bytes);
    files.emplace(videos[i], bytes);
  }
  for (const std::string& other : NOT_VIDEOS) write_file(literal_path(root / path_from_utf8(other)), "not a video");
  return files;
}

std::string base_name(const std::string& rel) { return rel.substr(rel.rfind('/') + 1); }

uint64_t total_size(const Files& files) {
  uint64_t total = 0;
  for (const auto& [rel, bytes] : files) total += bytes.size();
  return total;
}

struct Listed {
  std::string rel;  // as the tree shows it; only the name from the flat list
  uint64_t size = 0;
  std::string url;
};

// The tree's files with the directory names above them joined by "/".
void tree_files(const Json& dir, const std::string& prefix, std::vector<Listed>& out) {
  for (const Json& f : dir["files"])
    out.push_back({prefix + f["name"].get<std::string>(), f["size"].get<uint64_t>(), f["url"].get<std::string>()});
  for (const Json& sub : dir["dirs"]) tree_files(sub, prefix + sub["name"].get<std::string>() + "/", out);
}

class UnicodeFolders : public testing::Test {
 protected:
  void SetUp() override {
    enter_private_network();
    if (!in_private_network()) GTEST_SKIP() << "the server listens on every address: only inside a private network";
    share_ = temp_.path() / path_from_utf8("share");
    videos_ = temp_.path() / path_from_utf8("Видео");
    expected_["fshare"] = write_tree(share_, SHARE_VIDEOS);
    expected_["fvideos"] = write_tree(videos_, VIDEOS_FOLDER_VIDEOS);
    Config config{"Den", {Folder{"fshare", path_text(share_), "share", true, 0, 0}}, std::nullopt};
    state_ = std::make_shared<AppState>(temp_.path() / path_from_utf8("config.json"), config, "127.0.0.1");
    server_ = start_http_server(state_, [](std::string_view) {});
    ASSERT_TRUE(server_);
  }

  Json get_json(const std::string& target) {
    const CurlResult got = client_.get(url(target));
    EXPECT_EQ(got.status, 200) << target << ": " << got.code;
    return Json::parse(got.body, nullptr, false);
  }

  std::string url(const std::string& target) const {
    return "http://127.0.0.1:" + std::to_string(server_port(*server_)) + target;
  }

  // The one expected file whose bytes `url` streams, or "" with a failure.
  std::string streamed_file(const std::string& folder_id, const std::string& target) {
    const CurlResult got = client_.get(url(target));
    EXPECT_EQ(got.status, 200) << target;
    for (const auto& [rel, bytes] : expected_[folder_id])
      if (bytes == got.body) return rel;
    ADD_FAILURE() << target << " streams bytes of no listed file";
    return std::string();
  }

  // Every folder of the catalogues holds exactly its expected files, once
  // in each, with their names and sizes, each URL streaming its file, as
  // many as the rescan counted.
  void expect_counts_lists_and_streams_agree() {
    const StateSnapshot rescanned = rescan_folders(*state_);
    for (const Folder& folder : rescanned.folders) {
      SCOPED_TRACE(folder.path);
      EXPECT_EQ(folder.video_count, expected_[folder.id].size());
      EXPECT_EQ(folder.total_size, total_size(expected_[folder.id]));
    }

    const Json libraries = get_json("/api/libraries");
    const Json tree = get_json("/api/tree");
    ASSERT_EQ(libraries["folders"].size(), rescanned.folders.size());
    ASSERT_EQ(tree["folders"].size(), rescanned.folders.size());
    for (size_t i = 0; i < rescanned.folders.size(); ++i) {
      const std::string id = libraries["folders"][i]["id"];
      const Files& files = expected_[id];
      SCOPED_TRACE(rescanned.folders[i].path);

      // The flat list: each file once, under its own name and size, its URL streaming it.
      std::set<std::string> from_list;
      for (const Json& f : libraries["folders"][i]["files"]) {
        const std::string rel = streamed_file(id, f["url"].get<std::string>());
        if (rel.empty()) continue;
        EXPECT_TRUE(from_list.insert(rel).second) << rel << " listed twice";
        EXPECT_EQ(f["name"], base_name(rel));
        EXPECT_EQ(f["size"], files.at(rel).size());
      }

      // The tree: the same files at their own places, with URLs that stream them.
      std::vector<Listed> listed;
      tree_files(tree["folders"][i], std::string(), listed);
      std::set<std::string> from_tree;
      for (const Listed& f : listed) {
        EXPECT_TRUE(from_tree.insert(f.rel).second) << f.rel << " shown twice";
        EXPECT_EQ(streamed_file(id, f.url), f.rel);
        if (files.count(f.rel)) {
          EXPECT_EQ(f.size, files.at(f.rel).size()) << f.rel;
        }
      }

      std::set<std::string> all;
      for (const auto& [rel, bytes] : files) all.insert(rel);
      EXPECT_EQ(from_list, all);
      EXPECT_EQ(from_tree, all);
      EXPECT_EQ(libraries["folders"][i]["files"].size(), rescanned.folders[i].video_count);
    }
  }

  TempDir temp_;
  fs::path share_;
  fs::path videos_;
  std::map<std::string, Files> expected_;  // by folder id
  AppStatePtr state_;
  HttpServerHandle server_;
  CurlClient client_;
};

TEST_F(UnicodeFolders, CountsListsAndStreamsAgree) {
  // A folder whose own path is not ASCII, added as the page adds one.
  const StateSnapshot added = add_folder(*state_, path_text(videos_));
  ASSERT_EQ(added.folders.size(), 2u);
  EXPECT_EQ(added.folders[1].name, "Видео");
  EXPECT_EQ(added.folders[1].video_count, VIDEOS_FOLDER_VIDEOS.size());
  // The settings hold the id the catalogue uses: name it for the checks below.
  const std::string videos_id = added.folders[1].id;
  expected_[videos_id] = expected_["fvideos"];

  expect_counts_lists_and_streams_agree();
}

TEST_F(UnicodeFolders, NamesWin32RewritesAndLongPathsAreServedAsWritten) {
  const fs::path names = temp_.path() / path_from_utf8("names");
  const Files files = write_tree(names, REWRITTEN_VIDEOS);
  ASSERT_GT(path_text(names).size() + 1 + REWRITTEN_VIDEOS.back().size(), 300u);
  std::vector<std::string> added_as = {path_text(names)};
#ifdef _WIN32
  // The same folder as the settings also accept it: \\?\C:\...\names.
  added_as.push_back(path_text(literal_path(names)));
  ASSERT_TRUE(added_as.back().starts_with("\\\\?\\"));
#endif
  for (const std::string& path : added_as) {
    const StateSnapshot added = add_folder(*state_, path);
    ASSERT_EQ(added.folders.back().path, path);
    EXPECT_EQ(added.folders.back().name, "names");
    expected_[added.folders.back().id] = files;
  }
  expect_counts_lists_and_streams_agree();
}

// A walk that starts inside the folder names each file from the folder down.
TEST(UnicodeWalk, StartedBelowTheFolderKeepsTheWayDown) {
  TempDir temp;
  const fs::path share = temp.path() / path_from_utf8("Видео");
  write_tree(share, SHARE_VIDEOS);
  const fs::path inner = share / path_from_utf8("Фильмы") / path_from_utf8("日本語 dir");
  const std::set<std::string> expected = {"Фильмы/日本語 dir/二つ目.webm", "Фильмы/日本語 dir/Ünter 😀/x.mp4"};

  std::vector<ScannedFile> scanned;
  collect_videos(share, inner, scanned, 2);
  std::set<std::string> from_list;
  for (const ScannedFile& f : scanned) {
    from_list.insert(f.rel_path);
    EXPECT_EQ(f.name, base_name(f.rel_path));
  }
  EXPECT_EQ(from_list, expected);

  const TreeLists lists = build_tree(share, "f1", inner, 2);
  std::set<std::string> urls;
  for (const MediaFile& f : lists.files) urls.insert(f.url);
  for (const TreeDir& dir : lists.dirs)
    for (const MediaFile& f : dir.files) urls.insert(f.url);
  std::set<std::string> expected_urls;
  for (const std::string& rel : expected) expected_urls.insert(media_url("f1", rel));
  EXPECT_EQ(urls, expected_urls);
}

}  // namespace
}  // namespace tv::test
