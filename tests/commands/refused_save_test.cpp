// Every command that saves, on a disk where config.json cannot be replaced
// whole: the file afterwards holds its old bytes or the new settings, never
// anything else; the change stays in memory, and a save that was not made is
// told in one line and in the command's answer, both naming the reason. Real
// small file systems.
#include "command_fixture.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <sys/mount.h>
#include <unistd.h>

#include "support/small_disk.h"
#endif

#include <algorithm>
#include <set>
#include <system_error>
#include <string>
#include <vector>

#include "common/environment.h"
#include "common/path_text.h"

namespace tv::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A saving command and its argument, run on the settings of SetUp.
struct Save {
  const char* command;
  json args;
};

// What the user had: 20 folders (some 3.9 KB, less than a page), the last
// one with a count that a rescan corrects.
Config twenty_folders(const fs::path& videos) {
  Config config{"Den", {}, "1.0.0"};
  for (int i = 0; i < 19; ++i) {
    const std::string n = std::to_string(100 + i);
    config.folders.push_back(
        Folder{"f17345678901234" + n + "00", "/media/films " + n, "films " + n, true, 12, 3400000000});
  }
  config.folders.push_back(Folder{"f1734567890123499900", path_string(videos), "Videos", true, 0, 0});
  return config;
}

class RefusedSaveTest : public CommandTest {
 protected:
  fs::path app() const { return config_file().parent_path(); }
  fs::path videos() const { return dir.path() / "Videos"; }
  Config old_config;
  std::string old_bytes;

  void SetUp() override {
    write_file(videos() / "a.mp4", "123");
    old_config = twenty_folders(videos());
    old_bytes = serialize_config(old_config);
    ASSERT_LT(old_bytes.size(), 4096u);
    register_state(old_config);
  }

  // Each saving command, with a change that makes the file longer than the
  // page the old one fills where it can.
  std::vector<Save> saves() const {
    const std::string long_path = path_string(dir.path() / std::string(400, 'v'));
    return {{"add_folder", {{"path", long_path}}},
            {"remove_folder", {{"id", old_config.folders[0].id}}},
            {"toggle_folder", {{"id", old_config.folders[3].id}}},
            {"set_device_name", {{"name", "Study " + std::string(300, 's')}}},
            {"mark_release_notes_seen", {{"version", "2.0.0"}}},
            {"rescan_folders", json::object()}};
  }

  // Runs the command on the old settings (`as_user` around it) and checks
  // the file and the line; `reason` is what the line must name when the
  // save was refused.
  template <typename AsUser>
  void expect_old_or_new(const Save& save, const std::string& reason) {
    *state->config.lock() = old_config;
    std::string line;
    nlohmann::ordered_json got;
    {
      const AsUser as_user;
      ASSERT_TRUE(as_user.active());
      testing::internal::CaptureStderr();
      got = answer(save.command, save.args);
      line = testing::internal::GetCapturedStderr();
    }
    const Config now = config_now();
    EXPECT_NE(now, old_config) << "the change stays in memory";
    const std::optional<std::string> bytes = read_file(config_file());
    ASSERT_TRUE(bytes);
    if (*bytes == serialize_config(now)) {
      EXPECT_EQ(line, "");
      EXPECT_TRUE(got["save_failure"].is_null()) << got["save_failure"];
      return;
    }
    // The answer shows the change, and says it is not on disk and why.
    EXPECT_EQ(got.dump(), snapshot_json(snapshot_state(*state)));
    EXPECT_EQ(got["save_failure"]["file"], path_text(config_file()));
    const std::string said = got["save_failure"].value("reason", "");
    EXPECT_NE(said.find(reason), std::string::npos) << said;
    EXPECT_TRUE(*bytes == old_bytes) << "neither the old bytes nor the new ones: " << bytes->size() << " bytes";
    const std::string start = "settings file " + path_text(config_file()) + " is not saved: ";
    const std::string end = "; the change is kept in memory\n";
    EXPECT_TRUE(line.starts_with(start) && line.ends_with(end)) << line;
    EXPECT_NE(line.find(reason), std::string::npos) << line;
    EXPECT_EQ(line, start + said + end);
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
  }

  // No temporary file is left beside it.
  void expect_only(const std::set<std::string>& names_before) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(app())) names.insert(path_text(entry.path().filename()));
    EXPECT_EQ(names, names_before);
  }
};

// Runs the command as the test's own user.
struct AsTheTest {
  bool active() const { return true; }
};

std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(path_text(entry.path().filename()));
  return names;
}

#ifndef _WIN32

class RefusedSaveOnSmallDisk : public RefusedSaveTest {
 protected:
  PrivateMounts mounts;

  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
    ASSERT_TRUE(mounts.entered()) << std::error_code(errno, std::generic_category()).message();
    RefusedSaveTest::SetUp();
    // Others may pass through the test's folder to the settings and the videos.
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  }

  // A fresh small file system at the settings folder holding the old file
  // (writable by everyone), then filled as the case wants.
  void fresh_disk(bool every_block, bool every_inode, mode_t folder_mode) {
    mounts.undo(app());
    fs::create_directories(app());
    ASSERT_TRUE(mounts.add("tvsaves", app(), "tmpfs", 0, "size=256k,nr_inodes=64,mode=0755"));
    write_file(config_file(), old_bytes);
    ASSERT_EQ(chmod(config_file().c_str(), 0666), 0);
    if (every_block) {
      ASSERT_TRUE(fill_leaving(app() / "filler", 0));
    }
    if (every_inode) {
      ASSERT_TRUE(use_every_inode(app(), "inode-"));
    }
    ASSERT_EQ(chmod(app().c_str(), folder_mode), 0);
  }
};

TEST_F(RefusedSaveOnSmallDisk, EachSavingCommandLeavesTheOldBytesOrTheNew) {
  struct Case {
    const char* disk;
    bool every_block, every_inode;
    mode_t folder_mode;
    bool as_nobody;
    const char* reason;
  };
  const Case cases[] = {
      // No temporary file can be made: once a rewrite in place cut the file short here.
      {"no free inode and no free block", true, true, 0755, false, "No space left on device"},
      {"a folder the user may not write, on a full disk", true, false, 0555, true, "Permission denied"},
      // The temporary file is made but its bytes do not fit.
      {"no free block", true, false, 0755, false, "No space left on device"},
  };
  for (const Case& c : cases) {
    for (const Save& save : saves()) {
      SCOPED_TRACE(std::string(c.disk) + ": " + save.command);
      fresh_disk(c.every_block, c.every_inode, c.folder_mode);
      const std::set<std::string> before = names_in(app());
      if (save.command == std::string("rescan_folders")) write_file(videos() / "b.mkv", "45");
      if (c.as_nobody) {
        expect_old_or_new<AsNobody>(save, c.reason);
      } else {
        expect_old_or_new<AsTheTest>(save, c.reason);
      }
      expect_only(before);
      fs::remove(videos() / "b.mkv");
    }
  }
}

#else

// Under Wine: the small file system (256 KiB, 64 inodes) that
// scripts/windows-test.sh mounts for this test; Wine runs as root there, so
// no folder mode would stop it.
class RefusedSaveOnSmallDisk : public RefusedSaveTest {
 protected:
  fs::path disk;

  fs::path settings_folder() const override { return disk / "app"; }

  void SetUp() override {
    const std::optional<std::string> given = environment_value("TV_TEST_SMALL_DISK");
    if (!given) GTEST_SKIP() << "needs the small disk that scripts/windows-test.sh mounts";
    disk = path_from_utf8(*given);
    empty_disk();
    RefusedSaveTest::SetUp();
  }
  void TearDown() override { empty_disk(); }

  void empty_disk() {
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(disk, ignored)) fs::remove_all(entry.path(), ignored);
  }

  // The old file on the emptied disk, then every block and inode used.
  void fresh_disk() {
    empty_disk();
    write_file(config_file(), old_bytes);
    const HANDLE filler = CreateFileW((app() / L"filler").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(filler, INVALID_HANDLE_VALUE);
    const std::string chunk(1 << 16, 'x');
    DWORD written = 0;
    while (WriteFile(filler, chunk.data(), static_cast<DWORD>(chunk.size()), &written, nullptr) && written > 0) {
    }
    // A short write leaves the last bytes: one more to be sure the disk is full.
    while (WriteFile(filler, chunk.data(), 1, &written, nullptr) && written > 0) {
    }
    CloseHandle(filler);
    int made = 0;
    for (; made < 100'000; ++made) {
      const HANDLE file = CreateFileW((app() / (L"inode-" + std::to_wstring(made))).c_str(), GENERIC_WRITE, 0,
                                      nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (file == INVALID_HANDLE_VALUE) break;
      CloseHandle(file);
    }
    ASSERT_LT(made, 100'000) << "the disk has no end of inodes";
  }
};

TEST_F(RefusedSaveOnSmallDisk, EachSavingCommandLeavesTheOldBytesOrTheNew) {
  const std::string disk_full = std::system_category().message(ERROR_DISK_FULL);
  for (const Save& save : saves()) {
    SCOPED_TRACE(save.command);
    fresh_disk();
    const std::set<std::string> before = names_in(app());
    if (save.command == std::string("rescan_folders")) write_file(videos() / "b.mkv", "45");
    expect_old_or_new<AsTheTest>(save, disk_full);
    expect_only(before);
    fs::remove(videos() / "b.mkv");
  }
}

#endif

}  // namespace
}  // namespace tv::test
