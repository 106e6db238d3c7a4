// The two catalogues on a real folder tree: ordering, pruning, depth limit,
// media URLs, names that are not UTF-8, and folders from the settings.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>

#include "live_server.h"
#include "private_network.h"
#include "raw_http.h"
#include "server/catalogue.h"
#include "server/percent_codec.h"

namespace tv::test {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

#ifndef _WIN32
Json file(const std::string& name, uint64_t size, const std::string& url) {
  Json j;
  j["name"] = name;
  j["size"] = size;
  j["url"] = url;
  return j;
}

Json dir(const std::string& name, Json dirs, Json files) {
  Json j;
  j["dirs"] = std::move(dirs);
  j["files"] = std::move(files);
  j["name"] = name;
  return j;
}
#endif

class Catalogue : public testing::Test {
 protected:
  void SetUp() override {
    if (!in_private_network()) GTEST_SKIP() << "needs a private network namespace (root)";
    root_ = dir_.path() / "main";
    write_file(root_ / "b.mp4", "1");
    write_file(root_ / "A.mp4", "22");
    write_file(root_ / "c.MKV", "333");
    write_file(root_ / "_x.mp4", "4444");
    write_file(root_ / "10.mp4", "55555");
    write_file(root_ / "9.mp4", "666666");
    write_file(root_ / "a+b (1).mp4", "7777777");
    write_file(root_ / "\xC3\xA9.mp4", "88888888");
    write_file(root_ / "\xFE.mp4", "999999999");  // not UTF-8
    write_file(root_ / "notes.txt", "x");
    write_file(root_ / ".mp4", "x");
    write_file(root_ / "clip.", "x");
    write_file(root_ / "clip.mp4.part", "x");
    write_file(root_ / "Season 1" / "Ep 01.mkv", "0123456789");
    write_file(root_ / "extras.mkv" / "x.ts", "ab");
    write_file(root_ / "only text" / "readme.txt", "x");
    write_file(root_ / "nested empty" / "inner" / "readme.txt", "x");
    write_file(root_ / "\xFF" / "ok.mp4", "abc");  // directory name not UTF-8
    fs::path deep = root_;
    for (int level = 1; level <= 9; ++level) {
      deep /= "d" + std::to_string(level);
      write_file(deep / ("v" + std::to_string(level) + ".webm"), std::string(static_cast<size_t>(level), 'v'));
    }
  }

  LiveServer& serve(std::vector<Folder> folders, std::string device_name = "Den") {
    Config config;
    config.device_name = std::move(device_name);
    config.folders = std::move(folders);
    live_ = std::make_unique<LiveServer>(config);
    return *live_;
  }
  std::string get(const char* target) {
    const RawResponse r = raw_request(live_->port, target);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.header("Content-Type"), "application/json");
    return r.body;
  }

  TempDir dir_;
  fs::path root_;
  std::unique_ptr<LiveServer> live_;
};

#ifndef _WIN32
// The "main" folder as the tree must show it.
Json expected_main_tree(const std::string& id, const std::string& name) {
  const std::string m = "/media/" + id + "/";
  Json deep_dirs = Json::array();
  // d1 .. d8 hold a video each; d9 lies 9 levels down and is never opened.
  for (int level = 8; level >= 1; --level) {
    const std::string n = std::to_string(level);
    std::string rel;
    for (int k = 1; k <= level; ++k) rel += "d" + std::to_string(k) + "%2F";
    Json files = Json::array({file("v" + n + ".webm", static_cast<uint64_t>(level), m + rel + "v" + n + ".webm")});
    deep_dirs = Json::array({dir("d" + n, deep_dirs, files)});
  }
  Json dirs = Json::array({
      dir("", Json::array(), Json::array({file("ok.mp4", 3, m)})),
      deep_dirs[0],
      dir("extras.mkv", Json::array(), Json::array({file("x.ts", 2, m + "extras.mkv%2Fx.ts")})),
      dir("Season 1", Json::array(), Json::array({file("Ep 01.mkv", 10, m + "Season%201%2FEp%2001.mkv")})),
  });
  Json files = Json::array({
      file("", 9, m),
      file("10.mp4", 5, m + "10.mp4"),
      file("9.mp4", 6, m + "9.mp4"),
      file("_x.mp4", 4, m + "_x.mp4"),
      file("a+b (1).mp4", 7, m + "a%2Bb%20%281%29.mp4"),
      file("A.mp4", 2, m + "A.mp4"),
      file("b.mp4", 1, m + "b.mp4"),
      file("c.MKV", 3, m + "c.MKV"),
      file("\xC3\xA9.mp4", 8, m + "%C3%A9.mp4"),
  });
  return dir(name, dirs, files);
}

#endif

#ifndef _WIN32
// The tree holds names that are not UTF-8, which only a byte-name file system has.
TEST_F(Catalogue, TreeIsSortedPrunedAndDepthLimited) {
  serve({make_folder("f1", root_.string(), "Main")});
  Json expected;
  expected["device_name"] = "Den";
  expected["folders"] = Json::array({expected_main_tree("f1", "Main")});
  expected["is_first_party"] = true;
  EXPECT_EQ(get("/api/tree"), expected.dump());
}

TEST_F(Catalogue, LibrariesListInWalkOrder) {
  serve({make_folder("f1", root_.string(), "Main")});
  const Json answer = Json::parse(get("/api/libraries"));
  ASSERT_EQ(answer["folders"].size(), 1u);
  const Json& folder = answer["folders"][0];
  EXPECT_EQ(folder["id"], "f1");
  EXPECT_EQ(folder["name"], "Main");
  std::vector<std::string> urls;
  for (const auto& f : folder["files"]) urls.push_back(f["url"]);

  // Every video of the tree appears once...
  std::multiset<std::string> all_tree_urls;
  std::function<void(const Json&)> gather = [&](const Json& d) {
    for (const auto& f : d["files"]) all_tree_urls.insert(f["url"].get<std::string>());
    for (const auto& sub : d["dirs"]) gather(sub);
  };
  gather(expected_main_tree("f1", "Main"));
  EXPECT_EQ(std::multiset<std::string>(urls.begin(), urls.end()), all_tree_urls);

  // ...and a sub-directory's videos stand where the listing yields the
  // sub-directory. Each root entry gives a group: one exact URL, or every URL
  // under a directory's prefix.
  struct Group {
    std::string url;
    bool directory;
  };
  std::vector<Group> groups;
  for (const auto& entry : fs::directory_iterator(root_)) {
    const std::string name = entry.path().filename().string();
    const std::string encoded = "/media/f1/" + percent_encode_path(name).text;
    if (name == "\xFF" || name == "\xFE.mp4") {
      groups.push_back({"/media/f1/", false});  // not UTF-8: the shortened URL
    } else if (entry.is_directory()) {
      if (name != "only text" && name != "nested empty") groups.push_back({encoded + "%2F", true});
    } else if (name != "notes.txt" && name != ".mp4" && name != "clip." && name != "clip.mp4.part") {
      groups.push_back({encoded, false});
    }
  }
  size_t next = 0;
  for (const auto& group : groups) {
    SCOPED_TRACE(group.url);
    ASSERT_LT(next, urls.size());
    if (!group.directory) {
      EXPECT_EQ(urls[next++], group.url);
      continue;
    }
    EXPECT_TRUE(urls[next].starts_with(group.url)) << urls[next];
    while (next < urls.size() && urls[next].starts_with(group.url)) ++next;
  }
  EXPECT_EQ(next, urls.size());
}

#endif

TEST_F(Catalogue, EqualNamesKeepListingOrder) {
  const fs::path ties = dir_.path() / "ties";
  for (const char* name : {"Movie.mp4", "movie.mp4", "MOVIE.mp4", "Movie.MP4"}) write_file(ties / name, "m");
  std::vector<std::string> listing;
  for (const auto& entry : fs::directory_iterator(ties)) listing.push_back(entry.path().filename().string());
  serve({make_folder("f9", ties.string(), "Ties")});
  const Json answer = Json::parse(get("/api/tree"));
  std::vector<std::string> names;
  for (const auto& f : answer["folders"][0]["files"]) names.push_back(f["name"]);
  EXPECT_EQ(names, listing);
}

TEST_F(Catalogue, FoldersFollowTheSettings) {
  const std::string season = (root_ / "Season 1").string();
  serve({make_folder("f7", season, "Seasons"), make_folder("f2", root_.string(), "Off", false),
         make_folder("f3", (dir_.path() / "gone").string(), "Gone"), make_folder("f4", season, "Again")},
        "Say \"hi\"\n\\");
  const std::string ep = "{\"name\":\"Ep 01.mkv\",\"size\":10,\"url\":\"/media/";
  EXPECT_EQ(get("/api/tree/"),
            "{\"device_name\":\"Say \\\"hi\\\"\\n\\\\\",\"folders\":["
            "{\"dirs\":[],\"files\":[" + ep + "f7/Ep%2001.mkv\"}],\"name\":\"Seasons\"},"
            "{\"dirs\":[],\"files\":[],\"name\":\"Gone\"},"
            "{\"dirs\":[],\"files\":[" + ep + "f4/Ep%2001.mkv\"}],\"name\":\"Again\"}"
            "],\"is_first_party\":true}");
  EXPECT_EQ(get("/api/libraries/"),
            "{\"device_name\":\"Say \\\"hi\\\"\\n\\\\\",\"folders\":["
            "{\"files\":[" + ep + "f7/Ep%2001.mkv\"}],\"id\":\"f7\",\"name\":\"Seasons\"},"
            "{\"files\":[],\"id\":\"f3\",\"name\":\"Gone\"},"
            "{\"files\":[" + ep + "f4/Ep%2001.mkv\"}],\"id\":\"f4\",\"name\":\"Again\"}"
            "],\"is_first_party\":true}");
}

#ifndef _WIN32
// Wine makes no symbolic links.
TEST_F(Catalogue, LinkedDirectoriesAreWalked) {
  const fs::path linked = dir_.path() / "linked";
  fs::create_directories(linked);
  fs::create_directory_symlink(root_ / "Season 1", linked / "via link");
  fs::create_symlink(linked / "missing", linked / "broken.mp4");
  serve({make_folder("f5", linked.string(), "Linked")});
  const Json tree = Json::parse(get("/api/tree"));
  const Json& folder = tree["folders"][0];
  ASSERT_EQ(folder["dirs"].size(), 1u);
  EXPECT_EQ(folder["dirs"][0]["name"], "via link");
  EXPECT_EQ(folder["dirs"][0]["files"][0]["url"], "/media/f5/via%20link%2FEp%2001.mkv");
  // A broken link with a video name is listed, as the folder count lists it.
  ASSERT_EQ(folder["files"].size(), 1u);
  EXPECT_EQ(folder["files"][0]["name"], "broken.mp4");
}

TEST_F(Catalogue, DirectoryLinkLoopsListEachVideoOnce) {
  const fs::path looped = dir_.path() / "looped";
  for (const char* name : {"1.mp4", "2.mp4", "3.mp4", "4.mp4", "5.mp4", "6.mp4", "7.mp4", "8.mp4", "9.mp4", "10.mp4"})
    write_file(looped / name, "v");
  write_file(looped / "sub" / "s.mkv", "sub");
  fs::create_directory_symlink(".", looped / "self");
  fs::create_directory_symlink(".", looped / "self too");
  fs::create_directory_symlink(looped, looped / "absolute self");
  fs::create_directory_symlink("..", looped / "sub" / "up");
  serve({make_folder("f6", looped.string(), "Looped")});

  const Json tree = Json::parse(get("/api/tree"));
  const Json& folder = tree["folders"][0];
  EXPECT_EQ(folder["files"].size(), 10u);
  ASSERT_EQ(folder["dirs"].size(), 1u) << "the links lead nowhere new and hold no videos of their own";
  EXPECT_EQ(folder["dirs"][0], dir("sub", Json::array(), Json::array({file("s.mkv", 3, "/media/f6/sub%2Fs.mkv")})));

  const Json libraries = Json::parse(get("/api/libraries"));
  std::multiset<std::string> urls;
  for (const Json& f : libraries["folders"][0]["files"]) urls.insert(f["url"].get<std::string>());
  EXPECT_EQ(urls.size(), 11u);
  EXPECT_EQ(urls.count("/media/f6/sub%2Fs.mkv"), 1u);
}

// Every file entry of a tree answer's folder, at any level.
void tree_files(const Json& dir, std::multiset<std::string>& names) {
  for (const Json& f : dir["files"]) names.insert(f["name"].get<std::string>());
  for (const Json& sub : dir["dirs"]) tree_files(sub, names);
}

TEST_F(Catalogue, LinkMeshesAndLinksAboveListEachVideoOnce) {
  // Eight folders each linking to the other seven (walked once per way in,
  // 109,600 entries), and a folder holding links to its parent and grandparent.
  const fs::path mesh = dir_.path() / "mesh";
  std::multiset<std::string> in_mesh;
  for (int i = 0; i < 8; ++i) {
    const std::string n = std::to_string(i);
    write_file(mesh / ("m" + n) / ("v" + n + ".mp4"), n);
    in_mesh.insert("v" + n + ".mp4");
    for (int k = 0; k < 8; ++k)
      if (k != i) fs::create_directory_symlink("../m" + std::to_string(k), mesh / ("m" + n) / ("to " + std::to_string(k)));
  }
  const fs::path shared = dir_.path() / "p" / "shared";
  write_file(shared / "own.mp4", "o");
  write_file(dir_.path() / "p" / "sibling" / "s.mkv", "s");
  fs::create_directory_symlink("..", shared / "parent");
  fs::create_directory_symlink("../..", shared / "grand");
  std::multiset<std::string> above = in_mesh;  // the grandparent holds the mesh and "main"
  for (const char* name : {"own.mp4", "s.mkv", "b.mp4", "A.mp4", "c.MKV", "_x.mp4", "10.mp4", "9.mp4", "a+b (1).mp4",
                           "\xC3\xA9.mp4", "", "Ep 01.mkv", "x.ts", "ok.mp4"})
    above.insert(name);
  // "main" is 2 levels down, so d6 is the deepest of its folders that is listed.
  for (int level = 1; level <= 6; ++level) above.insert("v" + std::to_string(level) + ".webm");

  serve({make_folder("f7", (mesh / "m0").string(), "Mesh"), make_folder("f8", shared.string(), "Shared")});
  const Json tree = Json::parse(get("/api/tree"));
  const Json libraries = Json::parse(get("/api/libraries"));
  const std::multiset<std::string>* expected[] = {&in_mesh, &above};
  for (size_t i = 0; i < 2; ++i) {
    std::multiset<std::string> from_tree;
    tree_files(tree["folders"][i], from_tree);
    EXPECT_EQ(from_tree, *expected[i]) << i;
    std::multiset<std::string> from_list;
    for (const Json& f : libraries["folders"][i]["files"]) from_list.insert(f["name"].get<std::string>());
    EXPECT_EQ(from_list, *expected[i]) << i;
  }
}
#endif

}  // namespace
}  // namespace tv::test
