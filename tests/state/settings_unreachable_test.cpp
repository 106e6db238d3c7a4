// A settings file on a drive that is not connected yet (a mapped drive at
// login, a roaming folder on a server that does not answer) is not "no
// settings": the defaults are used in memory, and the file is not replaced
// until its bytes have been kept. Under Wine, with a drive letter of the
// test run's prefix whose folder appears only when the test makes it
// (scripts/windows-test.sh).
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "common/environment.h"
#include "common/path_text.h"
#include "state/config.h"
#include "support/file_bytes.h"

namespace tv {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

#ifdef _WIN32

std::vector<fs::path> kept_copies(const fs::path& folder) {
  std::vector<fs::path> copies;
  for (const auto& entry : fs::directory_iterator(folder))
    if (path_text(entry.path().filename()).starts_with("config.json.damaged-")) copies.push_back(entry.path());
  return copies;
}

TEST(SettingsUnreachable, ADriveNotConnectedYetIsNoMissingFile) {
  const std::optional<std::string> drive = environment_value("TV_TEST_ABSENT_DRIVE");
  const std::optional<std::string> drive_folder = environment_value("TV_TEST_ABSENT_DRIVE_FOLDER");
  if (!drive || !drive_folder) GTEST_SKIP() << "no drive to connect (scripts/windows-test.sh gives one)";
  const fs::path connected = path_from_utf8(*drive_folder);
  std::error_code ignored;
  fs::remove_all(connected, ignored);  // left by an earlier try
  const std::string app = "\\Users\\u\\AppData\\Roaming\\com.quillory.tessvane";
  const fs::path file = path_from_utf8(*drive + app + "\\config.json");
  const Config users{"Den", {Folder{"f1734567890123456700", "D:\\Films", "Films", true, 12, 3456789012}}, "1.0.0"};
  const Config changed{"Study", {}, std::nullopt};

  testing::internal::CaptureStderr();
  const LoadedConfig loaded = load_config_at_start(file);
  const std::string line = testing::internal::GetCapturedStderr();
  EXPECT_EQ(loaded.config, default_config());
  EXPECT_TRUE(loaded.copy_owed) << "the file may be there: " << line;
  EXPECT_TRUE(line.starts_with("settings file " + path_text(file) + " cannot be loaded: it cannot be read: ")) << line;
  EXPECT_TRUE(line.ends_with("; the default settings are used\n")) << line;

  // A change while the drive is away stays in memory.
  std::atomic<bool> copy_owed{loaded.copy_owed};
  testing::internal::CaptureStderr();
  EXPECT_FALSE(save_config(file, changed, copy_owed));
  const std::string save_line = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(save_line.starts_with("settings file " + path_text(file) + " is left as it is: ")) << save_line;

  // The drive connects, with the user's settings on it: the next save keeps
  // their bytes before it replaces them.
  const fs::path on_drive = connected / path_from_utf8(app.substr(1)) / "config.json";
  write_file(on_drive, serialize_config(users));
  ASSERT_EQ(load_config(file), users) << "the drive is connected";
  testing::internal::CaptureStderr();
  EXPECT_TRUE(save_config(file, changed, copy_owed));
  testing::internal::GetCapturedStderr();
  const std::vector<fs::path> copies = kept_copies(on_drive.parent_path());
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_TRUE(read_file(copies[0]) == serialize_config(users));
  EXPECT_EQ(load_config(file), changed);
  fs::remove_all(connected, ignored);
}

#endif

}  // namespace
}  // namespace tv
