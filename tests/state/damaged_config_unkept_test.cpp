// A config.json that does not load and whose copy cannot be written: no save
// replaces or rewrites it until a later save has kept its bytes, and the
// lines on standard error give the system's own reason. Real files on real
// file systems: a nearly full small one, a folder that may not be written
// while the file may, and (Windows) a file another program holds open.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <atomic>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "common/path_text.h"
#include "common/system_error_text.h"
#include "state/config.h"
#include "support/file_bytes.h"
#include "support/small_disk.h"
#include "support/temp_dir.h"

namespace tv {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

// What the user had: a thousand shared folders, and one trailing comma that
// makes the whole file invalid (some 200 KB).
std::string thousand_folders_one_typo() {
  Config config{"Den", {}, std::nullopt};
  for (int i = 0; i < 1000; ++i) {
    const std::string n = std::to_string(1000 + i);
    config.folders.push_back(
        Folder{"f1734567890123" + n + "00", "/media/films/collection " + n, "collection " + n, true, 12, 3400000000});
  }
  std::string text = serialize_config(config);
  text.insert(text.rfind("\n  ]"), ",");
  return text;
}

const Config CHANGED{"Den", {}, "1.2.0"};

std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(path_text(entry.path().filename()));
  return names;
}

std::vector<fs::path> kept_copies(const fs::path& folder) {
  std::vector<fs::path> copies;
  for (const auto& entry : fs::directory_iterator(folder))
    if (path_text(entry.path().filename()).starts_with("config.json.damaged-")) copies.push_back(entry.path());
  return copies;
}

LoadedConfig load_noting(const fs::path& file, std::string& line) {
  testing::internal::CaptureStderr();
  LoadedConfig loaded = load_config_at_start(file);
  line = testing::internal::GetCapturedStderr();
  return loaded;
}

std::string save_noting(const fs::path& file, const Config& config, std::atomic<bool>& copy_owed) {
  testing::internal::CaptureStderr();
  const Status saved = save_config(file, config, copy_owed);
  std::string line = testing::internal::GetCapturedStderr();
  // Refused exactly when the line says the change is only in memory.
  EXPECT_EQ(!saved, line.ends_with("; the change is kept in memory\n")) << line;
  return line;
}

std::string not_loaded_line(const fs::path& file, const std::string& why, const std::string& reason) {
  return "settings file " + path_text(file) + " cannot be loaded: " + why + "; no copy of it could be kept: " +
         reason + "; the default settings are used\n";
}

std::string left_alone_line(const fs::path& file, const std::string& reason) {
  return "settings file " + path_text(file) + " is left as it is: no copy of its content could be kept: " + reason +
         "; the change is kept in memory\n";
}

std::string kept_line(const fs::path& file, const fs::path& copy) {
  return "settings file " + path_text(file) + ": its content is kept in " + path_text(copy) +
         " before the file is replaced\n";
}

// Once the copy can be made: the next save keeps the bytes, then replaces
// the file with the settings in memory; later saves owe nothing.
void expect_kept_then_replaced(const fs::path& file, const std::string& damaged, std::atomic<bool>& copy_owed) {
  const std::string line = save_noting(file, CHANGED, copy_owed);
  const auto copies = kept_copies(file.parent_path());
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_TRUE(read_file(copies[0]) == damaged) << "the copy holds the damaged bytes";
  EXPECT_EQ(line, kept_line(file, copies[0]));
  EXPECT_EQ(read_file(file), serialize_config(CHANGED));
  EXPECT_FALSE(copy_owed.load());
  const Config again{"Den 2", {}, "1.2.0"};
  EXPECT_EQ(save_noting(file, again, copy_owed), "");
  EXPECT_EQ(read_file(file), serialize_config(again));
  EXPECT_EQ(kept_copies(file.parent_path()), copies);
}

TEST(DamagedFileUnkept, AFileGoneSinceTheStartIsSimplySaved) {
  test::TempDir temp;
  const fs::path file = temp.path() / "config.json";
  std::atomic<bool> copy_owed{true};
  EXPECT_EQ(save_noting(file, CHANGED, copy_owed), "");
  EXPECT_EQ(read_file(file), serialize_config(CHANGED));
  EXPECT_FALSE(copy_owed.load());
  EXPECT_TRUE(kept_copies(temp.path()).empty());
}

#ifndef _WIN32

using test::fill_leaving;
using test::free_bytes;
using test::PrivateMounts;

TEST(DamagedFileUnkept, NearlyFullDiskLeavesTheFileAloneUntilThereIsRoom) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
  PrivateMounts mounts;
  ASSERT_TRUE(mounts.entered()) << std::error_code(errno, std::generic_category()).message();
  test::TempDir temp;
  const fs::path disk = temp.path() / "disk";
  fs::create_directories(disk);
  ASSERT_TRUE(mounts.add("tvsettings", disk, "tmpfs", 0, "size=1m,mode=0700"));
  const fs::path file = disk / "config.json";
  const std::string damaged = thousand_folders_one_typo();
  write_file(file, damaged);
  ASSERT_TRUE(fill_leaving(disk / "filler", 100 << 10));
  ASSERT_LT(free_bytes(disk), damaged.size()) << "the copy cannot fit";

  std::string line;
  const LoadedConfig loaded = load_noting(file, line);
  EXPECT_EQ(loaded.config, default_config());
  EXPECT_TRUE(loaded.copy_owed);
  EXPECT_EQ(line, not_loaded_line(file, "it is not valid JSON at byte " + std::to_string(damaged.rfind("\n  ]") + 4),
                                  "No space left on device"));
  const std::set<std::string> before{"config.json", "filler"};
  EXPECT_EQ(names_in(disk), before) << "a copy that failed half-way is removed";

  // The first save (the defaults with a change) would fit: it is not made,
  // and tried again, it still is not.
  std::atomic<bool> copy_owed{loaded.copy_owed};
  for (int save = 0; save < 2; ++save) {
    EXPECT_EQ(save_noting(file, CHANGED, copy_owed), left_alone_line(file, "No space left on device"));
    EXPECT_TRUE(read_file(file) == damaged) << "save " << save;
    EXPECT_EQ(names_in(disk), before);
    EXPECT_TRUE(copy_owed.load());
  }

  fs::remove(disk / "filler");
  expect_kept_then_replaced(file, damaged, copy_owed);
}

TEST(DamagedFileUnkept, FolderNotWritableWhileTheFileIs) {
  if (geteuid() != 0) GTEST_SKIP() << "bind mounts need root";
  PrivateMounts mounts;
  ASSERT_TRUE(mounts.entered()) << std::error_code(errno, std::generic_category()).message();
  test::TempDir temp;
  // The program sees `folder`: read-only, except config.json itself, which
  // is bound on top of it from the writable `real` folder.
  const fs::path real = temp.path() / "real";
  const fs::path folder = temp.path() / "settings";
  const std::string damaged = "{\"device_name\": \"Den\", \"folders\": [], \"release_notes_seen\": nul}";
  write_file(real / "config.json", damaged);
  fs::create_directories(folder);
  ASSERT_TRUE(mounts.add(real.c_str(), folder, nullptr, MS_BIND, nullptr));
  ASSERT_TRUE(mounts.add(nullptr, folder, nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr));
  const fs::path file = folder / "config.json";
  ASSERT_TRUE(mounts.add((real / "config.json").c_str(), file, nullptr, MS_BIND, nullptr));
  ASSERT_EQ(access(file.c_str(), W_OK), 0) << "the file itself may be written";

  std::string line;
  const LoadedConfig loaded = load_noting(file, line);
  EXPECT_TRUE(loaded.copy_owed);
  EXPECT_EQ(line, not_loaded_line(file, "it is not valid JSON at byte 64", "Read-only file system"));

  // Without a temporary file a save would rewrite a writable file in place: not this one.
  std::atomic<bool> copy_owed{loaded.copy_owed};
  EXPECT_EQ(save_noting(file, CHANGED, copy_owed), left_alone_line(file, "Read-only file system"));
  EXPECT_TRUE(read_file(file) == damaged);
  EXPECT_EQ(names_in(real), std::set<std::string>{"config.json"});

  // The folder may be written again.
  mounts.undo(file);
  ASSERT_TRUE(mounts.add(nullptr, folder, nullptr, MS_REMOUNT | MS_BIND, nullptr));
  expect_kept_then_replaced(file, damaged, copy_owed);
}

// The line names the system's reason why the file could not be read.
TEST(DamagedFileUnkept, AFileTheUserMayNotReadSaysTheSystemsReason) {
  test::TempDir temp;
  ASSERT_EQ(chmod(temp.path().c_str(), 0755), 0);
  const fs::path file = temp.path() / "config.json";
  write_file(file, serialize_config(CHANGED));
  ASSERT_EQ(chmod(file.c_str(), 0), 0);
  std::string line;
  LoadedConfig loaded;
  {
    const test::AsNobody nobody;
    ASSERT_TRUE(nobody.active() || geteuid() != 0);
    loaded = load_noting(file, line);
  }
  EXPECT_EQ(loaded.config, default_config());
  EXPECT_TRUE(loaded.copy_owed);
  EXPECT_EQ(line, not_loaded_line(file, "it cannot be opened: Permission denied", "Permission denied"));
  EXPECT_TRUE(kept_copies(temp.path()).empty());
}

#else

// Another program (a backup, a virus scanner) holds config.json open and lets
// nobody else read it: at start it cannot be loaded nor copied. Once it is
// free again, a save copies its bytes before it replaces it.
TEST(DamagedFileUnkept, FileHeldByAnotherProgramIsCopiedOnceFree) {
  test::TempDir temp;
  const fs::path file = temp.path() / "config.json";
  const std::string held = thousand_folders_one_typo();
  write_file(file, held);
  HANDLE holder = CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  const std::string sharing = windows_error_text(ERROR_SHARING_VIOLATION);

  std::string line;
  const LoadedConfig loaded = load_noting(file, line);
  EXPECT_EQ(loaded.config, default_config());
  EXPECT_TRUE(loaded.copy_owed);
  EXPECT_EQ(line, not_loaded_line(file, "it cannot be opened: " + sharing, sharing));
  std::atomic<bool> copy_owed{loaded.copy_owed};
  EXPECT_EQ(save_noting(file, CHANGED, copy_owed), left_alone_line(file, sharing));
  EXPECT_TRUE(copy_owed.load());
  CloseHandle(holder);
  EXPECT_TRUE(read_file(file) == held);
  EXPECT_EQ(names_in(temp.path()), std::set<std::string>{"config.json"});

  expect_kept_then_replaced(file, held, copy_owed);
}

#endif

}  // namespace
}  // namespace tv
