// Where the catalogues show a directory that links lead to by several ways:
// one place per directory, the same whatever order the listings come in.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "live_server.h"
#include "platform/dir_listing.h"
#include "private_network.h"
#include "raw_http.h"
#include "server/catalogue.h"

namespace tv::test {
namespace {

#ifndef _WIN32
// Wine makes no symbolic links.

namespace fs = std::filesystem;
using Json = nlohmann::json;
using platform::ListingOrder;

// Every listing of the server in this order while it lives.
class ListingOrderScope {
 public:
  explicit ListingOrderScope(ListingOrder order) { platform::set_listing_order(order); }
  ListingOrderScope(const ListingOrderScope&) = delete;
  ListingOrderScope& operator=(const ListingOrderScope&) = delete;
  ~ListingOrderScope() { platform::set_listing_order(ListingOrder::as_listed); }
};

constexpr ListingOrder ORDERS[] = {ListingOrder::names_ascending, ListingOrder::names_descending,
                                   ListingOrder::as_listed};

const char* order_name(ListingOrder order) {
  switch (order) {
    case ListingOrder::names_ascending: return "names ascending";
    case ListingOrder::names_descending: return "names descending";
    case ListingOrder::as_listed: return "as listed";
  }
  return "?";
}

// Each video of a tree answer's folder by its path below the folder, with its URL.
void tree_videos(const Json& dir, const std::string& prefix, std::map<std::string, std::string>& out) {
  for (const Json& f : dir["files"]) {
    const bool fresh = out.emplace(prefix + f["name"].get<std::string>(), f["url"].get<std::string>()).second;
    EXPECT_TRUE(fresh) << prefix << f["name"];
  }
  for (const Json& sub : dir["dirs"]) tree_videos(sub, prefix + sub["name"].get<std::string>() + "/", out);
}

struct PlacementCase {
  const char* what;
  // Makes the tree under a temporary folder and returns the shared folder.
  std::function<fs::path(const fs::path&)> make;
  // Every video shown, by its path below the shared folder; empty: only
  // check that the answers agree with each other in every order.
  std::set<std::string> shown;
};

const PlacementCase PLACEMENTS[] = {
    {"a link to a folder of the same share",
     [](const fs::path& temp) {
       const fs::path share = temp / "share";
       write_file(share / "Favourites" / "a.mp4", "a");
       write_file(share / "Favourites" / "b.mp4", "bb");
       write_file(share / "Shows" / "Show 1" / "ep.mp4", "e");
       fs::create_directory_symlink("../../Favourites", share / "Shows" / "Show 1" / "best of");
       return share;
     },
     {"Favourites/a.mp4", "Favourites/b.mp4", "Shows/Show 1/ep.mp4"}},
    {"only links lead in: the shortest, then the first in name order",
     [](const fs::path& temp) {
       write_file(temp / "outside" / "v.mp4", "v");
       write_file(temp / "outside" / "sub" / "w.mp4", "w");
       const fs::path share = temp / "share";
       write_file(share / "own.mp4", "o");
       // "a" comes before "B" in name order, after it byte by byte; "0" comes
       // first but its way is longer.
       fs::create_directory_symlink("../outside", share / "B");
       fs::create_directory_symlink("../outside", share / "a");
       fs::create_directories(share / "0");
       fs::create_directory_symlink("../../outside", share / "0" / "deeper");
       return share;
     },
     {"own.mp4", "a/v.mp4", "a/sub/w.mp4"}},
    {"a link shorter than the real way: the depth limit counts from the link",
     [](const fs::path& temp) {
       const fs::path share = temp / "share";
       const fs::path x = share / "a" / "b" / "c" / "d" / "e" / "f" / "g" / "x";
       write_file(x / "at eight.mp4", "8");
       write_file(x / "y" / "at nine.mp4", "9");
       write_file(x / "y" / "z" / "at ten.mp4", "10");
       fs::create_directory_symlink("a/b/c/d/e/f/g/x", share / "short");
       return share;
     },
     {"a/b/c/d/e/f/g/x/at eight.mp4", "short/y/at nine.mp4", "short/y/z/at ten.mp4"}},
    {"a mesh of folders each linking to all others",
     [](const fs::path& temp) {
       for (int i = 0; i < 4; ++i) {
         const std::string n = std::to_string(i);
         write_file(temp / ("m" + n) / ("v" + n + ".mp4"), n);
         for (int k = 0; k < 4; ++k)
           if (k != i)
             fs::create_directory_symlink("../m" + std::to_string(k), temp / ("m" + n) / ("to " + std::to_string(k)));
       }
       return temp / "m0";
     },
     {"v0.mp4", "to 1/v1.mp4", "to 2/v2.mp4", "to 3/v3.mp4"}},
    {"links to the share's parent and grandparent, the mesh beside it",
     [](const fs::path& temp) {
       for (int i = 0; i < 3; ++i) {
         const std::string n = std::to_string(i);
         write_file(temp / "mesh" / ("m" + n) / ("v" + n + ".mp4"), n);
         for (int k = 0; k < 3; ++k)
           if (k != i)
             fs::create_directory_symlink("../m" + std::to_string(k),
                                          temp / "mesh" / ("m" + n) / ("to " + std::to_string(k)));
       }
       const fs::path share = temp / "p" / "shared";
       write_file(share / "own.mp4", "o");
       write_file(temp / "p" / "sibling" / "s.mkv", "s");
       fs::create_directory_symlink("..", share / "parent");
       fs::create_directory_symlink("../..", share / "grand");
       return share;
     },
     {"own.mp4", "parent/sibling/s.mkv", "grand/mesh/m0/v0.mp4", "grand/mesh/m1/v1.mp4", "grand/mesh/m2/v2.mp4"}},
};

void PrintTo(const PlacementCase& tested, std::ostream* out) { *out << tested.what; }

class Placement : public testing::TestWithParam<PlacementCase> {};

TEST_P(Placement, OnePlacePerDirectoryWhateverTheListingOrder) {
  if (!in_private_network()) GTEST_SKIP() << "needs a private network namespace (root)";
  TempDir temp;
  const fs::path share = GetParam().make(temp.path());
  Config config;
  config.folders = {make_folder("f1", share.string(), "Share")};
  LiveServer live(config);

  std::string first_tree;
  for (const ListingOrder order : ORDERS) {
    SCOPED_TRACE(order_name(order));
    ListingOrderScope scope(order);
    const RawResponse tree = raw_request(live.port, "/api/tree");
    const RawResponse libraries = raw_request(live.port, "/api/libraries");
    ASSERT_EQ(tree.status, 200);
    ASSERT_EQ(libraries.status, 200);
    if (first_tree.empty()) first_tree = tree.body;
    EXPECT_EQ(tree.body, first_tree) << "the tree differs from the one listed by names ascending";

    std::map<std::string, std::string> shown;
    tree_videos(Json::parse(tree.body)["folders"][0], "", shown);
    std::set<std::string> places;
    std::multiset<std::string> tree_urls;
    for (const auto& [place, url] : shown) {
      places.insert(place);
      tree_urls.insert(url);
      EXPECT_EQ(url, media_url("f1", place));
    }
    if (!GetParam().shown.empty()) {
      EXPECT_EQ(places, GetParam().shown);
    }

    // The flat list holds the same videos at the same URLs.
    const Json listed = Json::parse(libraries.body);
    std::multiset<std::string> listed_urls;
    for (const Json& f : listed["folders"][0]["files"]) listed_urls.insert(f["url"].get<std::string>());
    EXPECT_EQ(listed_urls, tree_urls);
  }
}

INSTANTIATE_TEST_SUITE_P(Links, Placement, testing::ValuesIn(PLACEMENTS),
                         [](const testing::TestParamInfo<PlacementCase>& tested) {
                           return "case" + std::to_string(tested.index);
                         });

#endif

}  // namespace
}  // namespace tv::test
