// One size limit for the settings file: the writer never writes a file the
// loader refuses, and every file that loaded under the old 1 MiB limit, in
// whatever layout, is still loaded and can be saved. Real files.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "common/path_text.h"
#include "state/config.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"

namespace tv {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

// The settings with a device name that makes the file `size` bytes long.
Config sized(size_t size) {
  const size_t base = serialize_config(Config{"", {}, std::nullopt}).size();
  return Config{std::string(size - base, 'n'), {}, std::nullopt};
}

struct AtTheLimit {
  const char* what;
  size_t size;
  bool saved;
};

class ConfigSizeLimit : public testing::TestWithParam<AtTheLimit> {};

TEST_P(ConfigSizeLimit, TheWriterKeepsToTheLoadersLimit) {
  const AtTheLimit& c = GetParam();
  test::TempDir temp;
  const fs::path file = temp.path() / "config.json";
  const std::string old = serialize_config(Config{"Den", {}, std::nullopt});
  write_file(file, old);
  const Config config = sized(c.size);
  ASSERT_EQ(serialize_config(config).size(), c.size);

  for (const bool owed : {false, true}) {
    std::atomic<bool> copy_owed{owed};
    testing::internal::CaptureStderr();
    const Status saved = owed ? save_config(file, config, copy_owed) : save_config(file, config);
    const std::string line = testing::internal::GetCapturedStderr();
    if (c.saved) {
      EXPECT_TRUE(saved) << saved.error();
      EXPECT_EQ(line.find(" is not saved"), std::string::npos) << line;
      EXPECT_EQ(load_config(file), config);
      write_file(file, old);
      continue;
    }
    const std::string why =
        "it would take " + std::to_string(c.size) + " bytes, more than the 8 MiB a settings file may hold";
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), why);
    EXPECT_EQ(line, "settings file " + path_text(file) + " is not saved: " + why + "; the change is kept in memory\n");
    EXPECT_TRUE(read_file(file) == old) << "the file keeps its bytes";
    EXPECT_EQ(copy_owed.load(), owed) << "nothing was replaced, so no copy was kept either";
  }
}

INSTANTIATE_TEST_SUITE_P(Size, ConfigSizeLimit,
                         testing::Values(AtTheLimit{"at_the_limit", MAX_CONFIG_BYTES, true},
                                         AtTheLimit{"one_byte_more", MAX_CONFIG_BYTES + 1, false}),
                         [](const auto& param_info) { return std::string(param_info.param.what); });

// The file that grows most in the writer's layout: folders written as arrays
// of empty values (20 bytes each, 134 in the writer's layout), filling the
// old 1 MiB limit. It loads, its first save is made, and the saved file loads.
TEST(ConfigSizeLimit, EveryFileThatLoadedUnderTheOldLimitSaves) {
  const std::string folder = "[\"\",\"\",\"\",true,0,0]";
  std::string text = "[\"\",[" + folder;
  while (text.size() + 1 + folder.size() + 2 <= (size_t{1} << 20)) text += "," + folder;
  text += "]]";
  ASSERT_LE(text.size(), size_t{1} << 20);
  ASSERT_GT(text.size(), (size_t{1} << 20) - folder.size() - 1);

  test::TempDir temp;
  const fs::path file = temp.path() / "config.json";
  write_file(file, text);
  testing::internal::CaptureStderr();
  const LoadedConfig loaded = load_config_at_start(file);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ASSERT_EQ(loaded.config.folders.size(), (text.size() - 6) / (folder.size() + 1));
  EXPECT_FALSE(loaded.copy_owed);

  std::atomic<bool> copy_owed{false};
  const Status saved = save_config(file, loaded.config, copy_owed);
  ASSERT_TRUE(saved) << saved.error();
  const std::optional<std::string> written = read_file(file);
  ASSERT_TRUE(written);
  EXPECT_GT(written->size(), 6 * text.size());
  EXPECT_LE(written->size(), MAX_CONFIG_BYTES);
  EXPECT_EQ(load_config(file), loaded.config);
}

}  // namespace
}  // namespace tv
