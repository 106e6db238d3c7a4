// The copy kept of a damaged config.json is whole or absent: it is written
// under a temporary name and takes its own name only once complete, so a
// copy cut short is never taken for a kept one, and the next start keeps a
// whole one. Real files; on Linux the copy is cut short by the kernel
// itself (a file-size limit whose signal ends the process mid-write).
#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#endif

#include <chrono>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "common/path_text.h"
#include "state/config.h"
#include "state/damaged_config.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"

namespace tv {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

// A damaged file of some 1.15 MB: a long folder list with one byte wrong.
std::string large_damaged_file() {
  Config config{"Den", {}, std::nullopt};
  for (int i = 0; i < 5500; ++i) {
    const std::string n = std::to_string(10000 + i);
    config.folders.push_back(Folder{"f17345678901234" + n + "0", "/media/films/collection " + n, "collection " + n,
                                    true, 12, 3400000000});
  }
  std::string text = serialize_config(config);
  text[text.size() / 2] = '\x01';
  return text;
}

std::vector<fs::path> kept_copies(const fs::path& folder) {
  std::vector<fs::path> copies;
  for (const auto& entry : fs::directory_iterator(folder))
    if (path_text(entry.path().filename()).starts_with("config.json.damaged-")) copies.push_back(entry.path());
  return copies;
}

std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(path_text(entry.path().filename()));
  return names;
}

// Starts as the program does; one whole copy must be there afterwards.
fs::path start_keeping_one_whole_copy(const fs::path& file, const std::string& damaged) {
  testing::internal::CaptureStderr();
  const LoadedConfig loaded = load_config_at_start(file);
  const std::string line = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(loaded.copy_owed) << line;
  const std::vector<fs::path> copies = kept_copies(file.parent_path());
  EXPECT_EQ(copies.size(), 1u) << line;
  if (copies.size() != 1) return {};
  EXPECT_TRUE(read_file(copies[0]) == damaged) << "the copy is whole";
  EXPECT_NE(line.find("its content is kept in " + path_text(copies[0])), std::string::npos) << line;
  return copies[0];
}

void age(const fs::path& file) {
  fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours(1));
}

#ifndef _WIN32

TEST(DamagedCopyWhole, ACopyCutShortIsNoCopyAndTheNextStartKeepsAWholeOne) {
  test::TempDir temp;
  const fs::path file = temp.path() / "config.json";
  const std::string damaged = large_damaged_file();
  ASSERT_GT(damaged.size(), 1'100'000u);
  write_file(file, damaged);

  // Killed after 64 KiB of the copy, as by a kill or a power cut.
  const auto copy_cut_short = [&] {
    signal(SIGXFSZ, SIG_DFL);
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = 64 << 10;
    setrlimit(RLIMIT_FSIZE, &limit);
    (void)keep_damaged_copy(file);
    std::exit(0);
  };
  EXPECT_EXIT(copy_cut_short(), testing::KilledBySignal(SIGXFSZ), "");
  EXPECT_TRUE(kept_copies(temp.path()).empty()) << "nothing bears a copy's name";
  std::set<std::string> left = names_in(temp.path());
  left.erase("config.json");
  ASSERT_EQ(left.size(), 1u) << "the part written lies under a temporary name";
  const fs::path part = temp.path() / path_from_utf8(*left.begin());
  EXPECT_TRUE(path_text(part.filename()).starts_with(".config.json.")) << part;
  EXPECT_LT(fs::file_size(part), damaged.size());

  // The next start keeps a whole copy beside the part, and the one after
  // that finds it again.
  const fs::path copy = start_keeping_one_whole_copy(file, damaged);
  EXPECT_EQ(names_in(temp.path()), (std::set<std::string>{"config.json", path_text(part.filename()),
                                                          path_text(copy.filename())}));
  // Once it is old enough to be no save in progress, a start removes the part.
  age(part);
  EXPECT_EQ(start_keeping_one_whole_copy(file, damaged), copy);
  EXPECT_EQ(names_in(temp.path()), (std::set<std::string>{"config.json", path_text(copy.filename())}));
  EXPECT_TRUE(read_file(file) == damaged) << "loading writes nothing back";
}

#endif

// What a copy cut short leaves under the temporary name (on Windows the
// system's "tvc" names): never counted as a copy, removed once stale.
TEST(DamagedCopyWhole, APartLeftUnderATemporaryNameIsNoCopy) {
  test::TempDir temp;
  const fs::path file = temp.path() / "config.json";
  const std::string damaged = large_damaged_file();
  write_file(file, damaged);
#ifdef _WIN32
  const fs::path part = temp.path() / "tvc3F1.tmp";
#else
  const fs::path part = temp.path() / ".config.json.Qx81Zc";
#endif
  write_file(part, damaged.substr(0, 65536));
  age(part);
  const fs::path copy = start_keeping_one_whole_copy(file, damaged);
  EXPECT_EQ(names_in(temp.path()), (std::set<std::string>{"config.json", path_text(copy.filename())}));
}

}  // namespace
}  // namespace tv
