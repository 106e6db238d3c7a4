// Settings the program writes, it loads again: a large file written compactly
// by hand grows in the writer's layout, and a long device name grows it too.
// The real commands, the real file and the real loader at the next start.
#include "command_fixture.h"

#include <string>

#include "common/path_text.h"

namespace tv::test {
namespace {

namespace fs = std::filesystem;

// What the user had: 4,950 shared folders in one compact file of some 860 KB
// (the object form without white space, as a script or an editor writes it).
std::string compact_file_of_many_folders(Config& config) {
  config = Config{"Den", {}, "1.0.0"};
  nlohmann::ordered_json folders = nlohmann::ordered_json::array();
  for (int i = 0; i < 4950; ++i) {
    const std::string n = std::to_string(10000 + i);
    Folder folder{"f17345678901234" + n + "0", "/media/films/collection " + n + "/season " + n.substr(3) + " (remastered)",
                  "season " + n.substr(3) + " (hd)", i % 7 != 0, static_cast<uint32_t>(i % 90), 3456789012ULL + i};
    folders.push_back({{"id", folder.id},
                       {"path", folder.path},
                       {"name", folder.name},
                       {"enabled", folder.enabled},
                       {"video_count", folder.video_count},
                       {"total_size", folder.total_size}});
    config.folders.push_back(std::move(folder));
  }
  nlohmann::ordered_json file{{"device_name", config.device_name}, {"folders", folders}, {"release_notes_seen", "1.0.0"}};
  return file.dump();
}

class SettingsSizeTest : public CommandTest {
 protected:
  std::string original;
  Config loaded_at_start;

  void SetUp() override {
    Config expected;
    original = compact_file_of_many_folders(expected);
    write_file(config_file(), original);
    const LoadedConfig loaded = load_config_at_start(config_file());
    loaded_at_start = loaded.config;
    ASSERT_EQ(loaded_at_start, expected);
    ASSERT_FALSE(loaded.copy_owed);
    register_state(loaded_at_start);
  }

  // The next start: what the loader makes of the file, and what it says.
  Config next_start(std::string& line) {
    testing::internal::CaptureStderr();
    Config config = load_config_at_start(config_file()).config;
    line = testing::internal::GetCapturedStderr();
    return config;
  }

  // Renames the device from the page; the line on standard error.
  std::string rename_device(const std::string& name) {
    testing::internal::CaptureStderr();
    const nlohmann::ordered_json snapshot = answer("set_device_name", {{"name", name}});
    const std::string line = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(snapshot.is_object() && snapshot.value("device_name", std::string()) == name)
        << "the command answers with the new name";
    return line;
  }
};

TEST_F(SettingsSizeTest, ACompactFileOfThousandsOfFoldersIsRenamedAndLoadsAgain) {
  EXPECT_GT(original.size(), 800'000u);
  EXPECT_LT(original.size(), size_t{1} << 20);
  EXPECT_EQ(rename_device("Study"), "");
  const std::optional<std::string> written = read_file(config_file());
  ASSERT_TRUE(written);
  EXPECT_GT(written->size(), size_t{1} << 20) << "the writer's layout is larger than the file it replaced";
  EXPECT_TRUE(file_matches_memory());

  std::string line;
  Config expected = loaded_at_start;
  expected.device_name = "Study";
  EXPECT_EQ(next_start(line), expected);
  EXPECT_EQ(line, "") << "nothing refused, nothing kept aside";
}

TEST_F(SettingsSizeTest, ALongDeviceNameIsSavedAndLoadsAgain) {
  const std::string name = "Study " + std::string(1'100'000, 'n');
  EXPECT_EQ(rename_device(name), "");
  EXPECT_TRUE(file_matches_memory());
  std::string line;
  EXPECT_EQ(next_start(line).device_name, name);
  EXPECT_EQ(line, "");
}

// A change that would make the file larger than the loader takes is not
// written: the file keeps its bytes (and still loads), memory keeps the
// change, and the line says why. A smaller change afterwards is saved whole.
TEST_F(SettingsSizeTest, AChangeTheLoaderWouldRefuseIsNotWritten) {
  const std::string too_long = std::string(MAX_CONFIG_BYTES, 'n');
  const std::string line = rename_device(too_long);
  EXPECT_EQ(config_now().device_name, too_long);
  EXPECT_TRUE(read_file(config_file()) == original) << "the file keeps its bytes";
  const std::string would_take = std::to_string(serialize_config(config_now()).size());
  EXPECT_EQ(line, "settings file " + path_text(config_file()) + " is not saved: it would take " + would_take +
                      " bytes, more than the 8 MiB a settings file may hold; the change is kept in memory\n");
  std::string start_line;
  EXPECT_EQ(next_start(start_line), loaded_at_start);
  EXPECT_EQ(start_line, "");

  EXPECT_EQ(rename_device("Study"), "");
  EXPECT_TRUE(file_matches_memory());
  EXPECT_EQ(next_start(start_line).device_name, "Study");
}

}  // namespace
}  // namespace tv::test
