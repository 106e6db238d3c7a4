// The settings file in a folder that Win32 reaches only through the verbatim
// form: a path longer than MAX_PATH (260) and a folder named with a trailing
// dot, which a plain path would trim to "Settings". Made, saved, loaded back,
// and a damaged one kept beside itself, all by the real loader and saver.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "common/path_text.h"
#include "state/config.h"
#include "support/file_bytes.h"
#include "support/literal_path.h"
#include "support/temp_dir.h"

namespace tv {
namespace {

namespace fs = std::filesystem;
using test::literal_path;
using test::read_file;
using test::write_file;

// What a line says after `from` up to `to`.
std::string between(const std::string& line, const std::string& from, const std::string& to) {
  const size_t start = line.find(from);
  if (start == std::string::npos) return {};
  const size_t end = line.find(to, start + from.size());
  return end == std::string::npos ? std::string() : line.substr(start + from.size(), end - start - from.size());
}

TEST(SettingsInLiteralFolder, IsMadeSavedLoadedAndItsDamagedCopyKept) {
  test::TempDir temp;
  fs::path folder = temp.path();
  for (const char letter : {'a', 'b', 'c'}) folder /= path_from_utf8("Settings of a long name " + std::string(70, letter));
  folder /= path_from_utf8("Settings.");
  const fs::path file = folder / path_from_utf8("config.json");
  ASSERT_GT(path_string(file).size(), 300u);

  Config config = default_config();
  config.device_name = "Den";
  testing::internal::CaptureStderr();
  EXPECT_TRUE(save_config(file, config));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ASSERT_TRUE(read_file(literal_path(file)).has_value()) << "the folders are made as named, the file in them";
  EXPECT_EQ(load_config(file), config);

  // Damaged: the loader keeps its bytes beside it, and a second start finds that copy again.
  const std::string damaged = "{\"device_name\": \"Den\", \"folders\": [], \"release_notes_seen\": nul}";
  write_file(literal_path(file), damaged);
  std::string kept[2];
  for (std::string& copy : kept) {
    testing::internal::CaptureStderr();
    const LoadedConfig loaded = load_config_at_start(file);
    const std::string line = testing::internal::GetCapturedStderr();
    EXPECT_EQ(loaded.config, default_config()) << line;
    EXPECT_FALSE(loaded.copy_owed) << line;
    copy = between(line, "its content is kept in ", "; the default settings are used");
    ASSERT_FALSE(copy.empty()) << line;
    EXPECT_TRUE(read_file(literal_path(path_from_utf8(copy))) == damaged) << copy;
  }
  EXPECT_EQ(kept[1], kept[0]) << "the copy made at the first start is found again";
  EXPECT_EQ(path_from_utf8(kept[0]).parent_path(), folder);

  // A save that owes a copy finds it there too, then replaces the file.
  std::atomic<bool> copy_owed{true};
  testing::internal::CaptureStderr();
  EXPECT_TRUE(save_config(file, config, copy_owed));
  const std::string line = testing::internal::GetCapturedStderr();
  EXPECT_EQ(between(line, "its content is kept in ", " before the file is replaced"), kept[0]) << line;
  EXPECT_FALSE(copy_owed.load());
  EXPECT_EQ(load_config(file), config);
}

}  // namespace
}  // namespace tv
