// Counting videos on real folder trees.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <fstream>
#include <string>

#include "platform/dir_listing.h"
#include "server/catalogue.h"
#include "server/scan.h"
#include "support/temp_dir.h"

namespace tv {
namespace {

namespace fs = std::filesystem;

void make_file(const fs::path& file, size_t size) {
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary);
  out << std::string(size, 'x');
}

struct ExtensionCase {
  const char* extension;
  bool video;
};

class Extension : public ::testing::TestWithParam<ExtensionCase> {};

TEST_P(Extension, ExactLowerCaseMatch) {
  EXPECT_EQ(is_video_extension(GetParam().extension), GetParam().video) << GetParam().extension;
}

INSTANTIATE_TEST_SUITE_P(Table, Extension,
                         ::testing::Values(ExtensionCase{"mp4", true}, ExtensionCase{"mkv", true},
                                           ExtensionCase{"avi", true}, ExtensionCase{"mov", true},
                                           ExtensionCase{"m4v", true}, ExtensionCase{"webm", true},
                                           ExtensionCase{"ts", true}, ExtensionCase{"wmv", true},
                                           ExtensionCase{"flv", true}, ExtensionCase{"mpg", true},
                                           ExtensionCase{"mpeg", true}, ExtensionCase{"MP4", false},
                                           ExtensionCase{"", false}, ExtensionCase{"mp", false},
                                           ExtensionCase{"mp44", false}, ExtensionCase{"mp4 ", false},
                                           ExtensionCase{"m2ts", false}, ExtensionCase{"mp3", false}));

struct NameCase {
  std::string name;
  bool video;
};

class FileName : public ::testing::TestWithParam<NameCase> {};

TEST_P(FileName, VideoTest) { EXPECT_EQ(is_video_file_name(GetParam().name), GetParam().video) << GetParam().name; }

INSTANTIATE_TEST_SUITE_P(
    Table, FileName,
    ::testing::Values(NameCase{"clip.mp4", true}, NameCase{"clip.MP4", true}, NameCase{"clip.Mp4", true},
                      NameCase{"clip.ts", true}, NameCase{"clip.mpeg", true}, NameCase{"CLIP.WEBM", true},
                      NameCase{"a.b.mkv", true}, NameCase{"..mp4", true}, NameCase{"clip.mp4.part", false},
                      NameCase{"clip.m2ts", false}, NameCase{"clip.mts", false}, NameCase{"clip.mp3", false},
                      NameCase{".mp4", false}, NameCase{"clip.", false}, NameCase{"mp4", false},
                      NameCase{"clip.mp4.", false}, NameCase{"bad\xFF.mp4", true},
                      NameCase{"clip.\xFF", false}, NameCase{"clip.mp\xFF", false},
                      NameCase{"clip.M\xE2\x84\xAAV", true},  // KELVIN SIGN lower-cases to k
                      NameCase{"clip.AV\xC4\xB0", false},     // dotted I lower-cases to i + dot
                      NameCase{"clip.\xEF\xBC\xAD\xEF\xBC\xB0\xEF\xBC\x94", false}));  // full-width letters

TEST(CountVideos, ExtensionsOnDisk) {
  test::TempDir temp;
  const fs::path root = temp.path();
  make_file(root / "clip.MP4", 10);
  make_file(root / "other.Mp4", 20);  // a name of its own: Windows names ignore case
  make_file(root / "clip.ts", 30);
  make_file(root / "clip.mpeg", 40);
  make_file(root / "empty.mkv", 0);
  for (const char* other : {"clip.mp4.part", "clip.m2ts", "clip.mts", "clip.mp3", ".mp4", "clip.", "mp4"})
    make_file(root / other, 1000);
  make_file(root / "extras.mkv" / "inside.avi", 5);  // walked as a folder, not counted as a file
  make_file(root / "extras.mkv" / "notes.txt", 1000);
  EXPECT_EQ(count_videos(root), (VideoCount{6, 105}));
}

TEST(CountVideos, NothingThereCountsNothing) {
  test::TempDir temp;
  EXPECT_EQ(count_videos(temp.path()), (VideoCount{0, 0}));
  EXPECT_EQ(count_videos(temp.path() / "missing"), (VideoCount{0, 0}));
  make_file(temp.path() / "file.mp4", 7);
  EXPECT_EQ(count_videos(temp.path() / "file.mp4"), (VideoCount{0, 0}));
}

TEST(CountVideos, DepthEightCountedNineNot) {
  test::TempDir temp;
  fs::path eight = temp.path();
  fs::path nine = temp.path();
  for (int level = 1; level <= 9; ++level) {
    if (level <= 8) eight /= "d" + std::to_string(level);
    nine /= "e" + std::to_string(level);
  }
  make_file(eight / "deep.mp4", 8);
  make_file(nine / "deeper.mp4", 9);
  make_file(temp.path() / "top.mp4", 1);
  EXPECT_EQ(count_videos(temp.path()), (VideoCount{2, 9}));
  uint32_t count = 0;
  uint64_t size = 0;
  scan_dir(temp.path(), count, size, MAX_SCAN_DEPTH + 1);
  EXPECT_EQ(count, 0u) << "beyond the limit nothing is opened";
  scan_dir(eight, count, size, MAX_SCAN_DEPTH);
  EXPECT_EQ(count, 1u) << "the accumulators are added to";
  EXPECT_EQ(size, 8u);
}

#ifdef _WIN32
// The same trees as the two tests below, made by the host (make_link_tree.sh).
TEST(CountVideos, LinksOfTheFileSystemAreFollowed) {
  const fs::path trees = TV_SCAN_LINK_TREE;
  // The link back to the folder itself is not entered again.
  EXPECT_EQ(count_videos(trees / "ancestor"), (VideoCount{1, 100}));
  // Linked folder and file count; Wine does not list the broken link and the
  // link to itself at all (Linux counts them with size 0).
  EXPECT_EQ(count_videos(trees / "links" / "shared"), (VideoCount{3, 1 + 11 + 22}));
}

TEST(CountVideos, LinkMeshesOfTheFileSystemCountEachDirectoryOnce) {
  // Eight folders each linking to the other seven: each video counts once.
  EXPECT_EQ(count_videos(fs::path(TV_SCAN_LINK_TREE) / "mesh" / "m0"), (VideoCount{8, 255}));
}

TEST(BuildTree, FoldersShowAtTheirWayWithoutLinksInEitherOrder) {
  // Shows/Show 1/best of links to Favourites, and 0 to A/B/C; the server
  // tests do the same over HTTP on Linux.
  const std::string share = TV_SCAN_LINK_TREE "/favourites/share";
  for (const auto order : {platform::ListingOrder::names_ascending, platform::ListingOrder::names_descending}) {
    platform::set_listing_order(order);
    const TreeLists lists = build_tree(share, "f", share, 0);
    platform::set_listing_order(platform::ListingOrder::as_listed);
    SCOPED_TRACE(order == platform::ListingOrder::names_ascending ? "ascending" : "descending");
    ASSERT_EQ(lists.dirs.size(), 3u);
    const TreeDir& a = lists.dirs[0];
    EXPECT_EQ(a.name, "A") << "the link 0 is shorter, but a link";
    ASSERT_EQ(a.dirs.size(), 1u);
    ASSERT_EQ(a.dirs[0].dirs.size(), 1u);
    ASSERT_EQ(a.dirs[0].dirs[0].files.size(), 1u);
    EXPECT_EQ(a.dirs[0].dirs[0].files[0].url, "/media/f/A%2FB%2FC%2Fdeep.mp4");
    const TreeDir& favourites = lists.dirs[1];
    EXPECT_EQ(favourites.name, "Favourites");
    ASSERT_EQ(favourites.files.size(), 2u);
    EXPECT_EQ(favourites.files[1].url, "/media/f/Favourites%2Fb.mp4");
    const TreeDir& shows = lists.dirs[2];
    ASSERT_EQ(shows.dirs.size(), 1u);
    EXPECT_TRUE(shows.dirs[0].dirs.empty()) << "best of is shown at Favourites only";
  }
}

#endif
#ifndef _WIN32
// Wine makes no symbolic links.
TEST(CountVideos, LinkBackToAncestorIsNotEnteredAgain) {
  test::TempDir temp;
  make_file(temp.path() / "v.mp4", 100);
  fs::create_directory_symlink(".", temp.path() / "again");
  EXPECT_EQ(count_videos(temp.path()), (VideoCount{1, 100}));
}

TEST(CountVideos, DirectoryLinkLoopsCountEachVideoOnce) {
  // Every link leads back to a directory already on the way down; without
  // that rule each tree here costs thousands to millions of listings.
  test::TempDir temp;
  const fs::path shared = temp.path() / "shared";
  uint64_t sizes = 0;
  for (size_t i = 1; i <= 10; ++i) {
    make_file(shared / ("v" + std::to_string(i) + ".mp4"), i);
    sizes += i;
  }
  fs::create_directory_symlink(".", shared / "self");
  fs::create_directory_symlink(".", shared / "self too");
  fs::create_directory_symlink(shared, shared / "absolute self");
  fs::create_directory_symlink("../shared", shared / "round trip");
  EXPECT_EQ(count_videos(shared), (VideoCount{10, sizes}));

  // A link below the folder back to it or to a directory between.
  make_file(shared / "sub" / "deeper" / "s.mkv", 1000);
  fs::create_directory_symlink("..", shared / "sub" / "deeper" / "up");
  fs::create_directory_symlink("../..", shared / "sub" / "deeper" / "top");
  EXPECT_EQ(count_videos(shared), (VideoCount{11, sizes + 1000}));

  // A link to the shared folder's parent: the parent is walked once (it is not
  // on the way down), the shared folder inside it is not walked again.
  make_file(temp.path() / "beside.mp4", 5000);
  fs::create_directory_symlink("..", shared / "parent");
  EXPECT_EQ(count_videos(shared), (VideoCount{12, sizes + 6000}));
}

TEST(CountVideos, SameDirectoryThroughTwoLinksCountsOnce) {
  // Not a loop, but the same directory by two ways: its files count once.
  test::TempDir temp;
  make_file(temp.path() / "elsewhere" / "a.mkv", 11);
  make_file(temp.path() / "shared" / "real.mp4", 1);
  fs::create_directory_symlink(temp.path() / "elsewhere", temp.path() / "shared" / "one");
  fs::create_directory_symlink(temp.path() / "elsewhere", temp.path() / "shared" / "two");
  fs::create_directory_symlink("../one", temp.path() / "shared" / "real dir");  // a broken link: not a directory
  make_file(temp.path() / "shared" / "nested" / "x.mp4", 3);
  fs::create_directory_symlink("../nested", temp.path() / "shared" / "nested" / "n");  // back to itself
  EXPECT_EQ(count_videos(temp.path() / "shared"), (VideoCount{3, 1 + 11 + 3}));
}

TEST(CountVideos, LinkMeshesCountEachDirectoryOnce) {
  // Eight folders, each holding one video and links to the other seven:
  // walked once per way in, the first folder alone counts 109,600 files.
  test::TempDir temp;
  constexpr int MESH = 8;
  for (int i = 0; i < MESH; ++i) make_file(temp.path() / ("m" + std::to_string(i)) / "v.mp4", size_t(1) << i);
  for (int i = 0; i < MESH; ++i)
    for (int k = 0; k < MESH; ++k)
      if (k != i)
        fs::create_directory_symlink("../m" + std::to_string(k),
                                     temp.path() / ("m" + std::to_string(i)) / ("to " + std::to_string(k)));
  EXPECT_EQ(count_videos(temp.path() / "m0"), (VideoCount{MESH, (1u << MESH) - 1}));

  // A shared folder holding links to its parent and grandparent: both are
  // walked once, and the shared folder inside them is not walked again.
  const fs::path shared = temp.path() / "p" / "shared";
  make_file(shared / "own.mp4", 1000);
  make_file(temp.path() / "p" / "beside.mkv", 2000);
  make_file(temp.path() / "p" / "sibling" / "s.mov", 4000);
  fs::create_directory_symlink("..", shared / "parent");
  fs::create_directory_symlink("../..", shared / "grand");
  EXPECT_EQ(count_videos(shared), (VideoCount{3 + MESH, 7000 + (1u << MESH) - 1}));
}

TEST(CountVideos, DepthLimitCountsFromTheShortestWayIn) {
  // x is 8 levels down the real tree and 1 level down through a link; its
  // sub-directory's videos are within the limit only by the short way. The
  // listing decides which way the walk meets first (the order of creation,
  // its reverse, a hash of the names or the names' order): made in both
  // orders under several names, each tree must count them.
  bool deep_way_first = false;
  for (const bool link_first : {true, false}) {
    for (const char* link_name : {"0", "1", "2", "3", "b", "c", "d", "e", "f", "x"}) {
      test::TempDir temp;
      const fs::path x = temp.path() / "a" / "b" / "c" / "d" / "e" / "f" / "g" / "x";
      if (link_first) fs::create_directory_symlink("a/b/c/d/e/f/g/x", temp.path() / link_name);
      make_file(x / "at eight.mp4", 1);
      make_file(x / "y" / "at nine.mp4", 10);
      make_file(x / "y" / "z" / "at ten.mp4", 100);
      if (!link_first) fs::create_directory_symlink("a/b/c/d/e/f/g/x", temp.path() / link_name);
      deep_way_first |= fs::directory_iterator(temp.path())->path().filename() == "a";
      EXPECT_EQ(count_videos(temp.path()), (VideoCount{3, 111})) << link_name << (link_first ? ", link first" : "");
    }
  }
  EXPECT_TRUE(deep_way_first) << "no tree had its deep way listed first";
}

TEST(CountVideos, LinksFollowed) {
  test::TempDir temp;
  const fs::path shared = temp.path() / "shared";
  make_file(temp.path() / "elsewhere" / "a.mkv", 11);
  make_file(temp.path() / "data.bin", 22);
  make_file(shared / "real.mp4", 1);
  fs::create_directory_symlink(temp.path() / "elsewhere", shared / "linked");
  fs::create_symlink(temp.path() / "data.bin", shared / "named.mp4");   // the link's name decides, the target's size counts
  fs::create_symlink(temp.path() / "nowhere.mp4", shared / "broken.mp4");  // counted with size 0
  fs::create_symlink("loop.mov", shared / "loop.mov");                    // cannot be resolved: like a broken link
  fs::create_symlink(temp.path() / "data.bin", shared / "other.bin");
  EXPECT_EQ(count_videos(shared), (VideoCount{5, 1 + 11 + 22}));
}

#endif

#ifndef _WIN32
// Runs count_videos as the unprivileged user "nobody" in a child process, so
// that permission bits hold even when the tests run as root.
VideoCount count_as_nobody(const fs::path& folder) {
  int fds[2];
  if (pipe(fds) != 0) return {UINT32_MAX, 0};
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    VideoCount result{UINT32_MAX, UINT64_MAX};
    if (setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0) result = count_videos(folder);
    (void)!write(fds[1], &result, sizeof result);
    _exit(0);
  }
  close(fds[1]);
  VideoCount result{UINT32_MAX, 0};
  if (read(fds[0], &result, sizeof result) != static_cast<ssize_t>(sizeof result)) result = {UINT32_MAX, 0};
  close(fds[0]);
  waitpid(pid, nullptr, 0);
  return result;
}

TEST(CountVideos, UnreadableSubFolderNextToReadableOnes) {
  test::TempDir temp;
  const fs::path root = temp.path();
  make_file(root / "a" / "one.mp4", 1);
  make_file(root / "locked" / "hidden.mp4", 100);
  make_file(root / "locked" / "deeper" / "hidden.mp4", 100);
  make_file(root / "z" / "two.mp4", 2);
  make_file(root / "three.mp4", 4);
  ASSERT_EQ(chmod(root.c_str(), 0755), 0);
  ASSERT_EQ(chmod((root / "locked").c_str(), 0), 0);
  const VideoCount counted = geteuid() == 0 ? count_as_nobody(root) : count_videos(root);
  EXPECT_EQ(counted, (VideoCount{3, 7}));
}

#endif

TEST(CountVideos, SizeSumWrapsAround) {
  // Four names of one sparse 2^62-byte file sum to 2^64, which wraps to 0.
  // tmpfs holds files that large; most disk file systems do not.
  std::error_code shm_missing;
  test::TempDir temp(fs::is_directory("/dev/shm", shm_missing) ? fs::path("/dev/shm") : fs::temp_directory_path());
  const fs::path big = temp.path() / "big.mp4";
  {
    std::ofstream create(big);
  }
  std::error_code ec;
  fs::resize_file(big, uint64_t{1} << 62, ec);
  if (ec) GTEST_SKIP() << "this file system cannot hold a 2^62-byte sparse file: " << ec.message();
  for (const char* name : {"b.mp4", "c.mp4", "d.mp4"}) fs::create_hard_link(big, temp.path() / name);
  make_file(temp.path() / "small.mp4", 7);
  EXPECT_EQ(count_videos(temp.path()), (VideoCount{5, 7}));
}

}  // namespace
}  // namespace tv
