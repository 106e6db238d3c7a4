// One rule for every file that takes its name whole (a downloaded tool, the
// settings, the copy of a damaged settings file): once renamed it is in
// place and the step succeeded, also where the folder cannot be flushed
// afterwards. Real files in a folder the user may write but not list (its
// flush needs it opened for reading), as "nobody" where the test runs as root.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/small_disk.h"
#endif

#include <string>

#include "platform/file_copy.h"
#include "platform/files.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"

namespace tv {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

#ifndef _WIN32

TEST(FileInPlace, AFolderThatCannotBeFlushedDoesNotUndoTheStep) {
  test::TempDir temp;
  ASSERT_EQ(chmod(temp.path().c_str(), 0755), 0);
  const fs::path folder = temp.path() / "tools";
  fs::create_directories(folder);
  ASSERT_EQ(chmod(folder.c_str(), 0333), 0);
  {
    const test::AsNobody nobody;
    ASSERT_TRUE(nobody.active() || geteuid() != 0);
    const int listing = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_LT(listing, 0) << "the folder may not be opened for reading";

    write_file(folder / "ffmpeg.part", "the whole tool");
    const Status placed = platform::move_into_place(folder / "ffmpeg.part", folder / "ffmpeg");
    EXPECT_TRUE(placed) << placed.error();

    const Status replaced = platform::replace_file_atomically(folder / "config.json", "{\"settings\": 1}");
    EXPECT_TRUE(replaced) << replaced.error();

    const Result<bool> copied = platform::copy_to_new_file(folder / "config.json", folder / "config.json.kept");
    ASSERT_TRUE(copied) << copied.error();
    EXPECT_TRUE(copied.value());
  }
  EXPECT_EQ(read_file(folder / "ffmpeg"), "the whole tool");
  EXPECT_FALSE(fs::exists(folder / "ffmpeg.part"));
  EXPECT_EQ(read_file(folder / "config.json"), "{\"settings\": 1}");
  EXPECT_EQ(read_file(folder / "config.json.kept"), "{\"settings\": 1}");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  EXPECT_EQ(names.size(), 3u) << "no temporary file is left";
}

#endif

// A copy never replaces a file of its name, and leaves nothing when it is not made.
TEST(FileInPlace, ACopyTakesOnlyAFreeName) {
  test::TempDir temp;
  write_file(temp.path() / "config.json", "new bytes");
  write_file(temp.path() / "config.json.kept", "kept earlier");
  const Result<bool> copied = platform::copy_to_new_file(temp.path() / "config.json", temp.path() / "config.json.kept");
  ASSERT_TRUE(copied) << copied.error();
  EXPECT_FALSE(copied.value());
  EXPECT_EQ(read_file(temp.path() / "config.json.kept"), "kept earlier");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(temp.path())) names.push_back(entry.path().filename().string());
  EXPECT_EQ(names.size(), 2u) << "no temporary file is left";
}

}  // namespace
}  // namespace tv
