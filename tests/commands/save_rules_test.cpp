// The folder and settings commands against a real config.json: what they change,
// when they write the file, and what they answer.
#include "command_fixture.h"

#include <algorithm>

#include "common/path_text.h"

namespace tv::test {
namespace {

using nlohmann::json;

class FolderCommandTest : public CommandTest {
 protected:
  std::filesystem::path videos() const { return dir.path() / "Videos"; }

  void make_videos() {
    write_file(videos() / "a.mp4", "123");
    write_file(videos() / "deep" / "b.MKV", "12345");
    write_file(videos() / "notes.txt", "not a video");
  }

  Folder folder(std::string id, std::string path, bool enabled = true, uint32_t count = 0, uint64_t size = 0) {
    return Folder{std::move(id), path, "name", enabled, count, size};
  }
};

TEST_F(FolderCommandTest, AddFolderCountsNamesAndSaves) {
  make_videos();
  const auto got = answer("add_folder", {{"path", videos().string()}});
  ASSERT_EQ(got["folders"].size(), 1u);
  const auto& f = got["folders"][0];
  EXPECT_EQ(f["path"], videos().string());
  EXPECT_EQ(f["name"], "Videos");
  EXPECT_EQ(f["enabled"], true);
  EXPECT_EQ(f["video_count"], 2);
  EXPECT_EQ(f["total_size"], 8);
  const std::string id = f["id"];
  EXPECT_EQ(id.rfind("f", 0), 0u);
  EXPECT_GT(id.size(), 10u);
  // The folder did not exist before: the first save creates it.
  EXPECT_TRUE(file_matches_memory());
  EXPECT_EQ(got.dump(), snapshot_json(snapshot_state(*state)));
}

TEST_F(FolderCommandTest, AddFolderTwiceKeepsOneAndDoesNotRewrite) {
  make_videos();
  answer("add_folder", {{"path", videos().string()}});
  const Config first = config_now();
  mark_untouched();
  write_file(videos() / "c.webm", "1");  // a different count now would be discarded too
  const auto got = answer("add_folder", {{"path", videos().string()}});
  EXPECT_EQ(got["folders"].size(), 1u);
  EXPECT_EQ(config_now(), first);
  EXPECT_TRUE(file_untouched());
}

TEST_F(FolderCommandTest, PathsDifferingInCaseOrSpellingAreTwoFolders) {
  answer("add_folder", {{"path", "D:\\Videos"}});
  mark_untouched();
  const auto got = answer("add_folder", {{"path", "d:\\videos"}});
  ASSERT_EQ(got["folders"].size(), 2u);
  EXPECT_EQ(got["folders"][1]["path"], "d:\\videos");
  EXPECT_TRUE(file_matches_memory());
  answer("add_folder", {{"path", "d:\\videos\\"}});
  EXPECT_EQ(config_now().folders.size(), 3u);
}

TEST_F(FolderCommandTest, AddMissingFolderGivesAnEnabledEmptyFolder) {
  const auto got = answer("add_folder", {{"path", (dir.path() / "absent").string()}});
  ASSERT_EQ(got["folders"].size(), 1u);
  EXPECT_EQ(got["folders"][0]["enabled"], true);
  EXPECT_EQ(got["folders"][0]["video_count"], 0);
  EXPECT_EQ(got["folders"][0]["total_size"], 0);
  EXPECT_TRUE(file_matches_memory());
}

TEST_F(FolderCommandTest, RemoveAndToggleAlwaysSave) {
  {
    auto config = state->config.lock();
    config->folders = {folder("f1", "/a"), folder("f2", "/b"), folder("f1", "/c")};
  }
  struct Step {
    const char* command;
    const char* id;
    std::vector<std::pair<std::string, bool>> folders;  // path, enabled after the step
  };
  const Step steps[] = {
      // An unknown id changes nothing but still rewrites the file.
      {"remove_folder", "f9", {{"/a", true}, {"/b", true}, {"/c", true}}},
      {"toggle_folder", "f9", {{"/a", true}, {"/b", true}, {"/c", true}}},
      // With a shared id, toggle flips only the first...
      {"toggle_folder", "f1", {{"/a", false}, {"/b", true}, {"/c", true}}},
      {"toggle_folder", "f2", {{"/a", false}, {"/b", false}, {"/c", true}}},
      // ...and remove removes every one; ids match byte for byte.
      {"remove_folder", "F2", {{"/a", false}, {"/b", false}, {"/c", true}}},
      {"remove_folder", "f1", {{"/b", false}}},
  };
  for (const Step& s : steps) {
    mark_untouched();
    const auto got = answer(s.command, {{"id", s.id}, {"path", "/b"}});  // extra keys are ignored
    std::vector<std::pair<std::string, bool>> seen;
    for (const auto& f : got["folders"]) seen.emplace_back(f["path"], f["enabled"]);
    EXPECT_EQ(seen, s.folders) << s.command << " " << s.id;
    EXPECT_TRUE(file_matches_memory()) << s.command << " " << s.id;
  }
}

TEST_F(FolderCommandTest, RescanSavesOnlyWhenACountChanged) {
  make_videos();
  answer("add_folder", {{"path", videos().string()}});
  answer("toggle_folder", {{"id", config_now().folders[0].id}});  // disabled folders are counted too

  mark_untouched();
  auto got = answer("rescan_folders");
  EXPECT_EQ(got["folders"][0]["video_count"], 2);
  EXPECT_TRUE(file_untouched());

  write_file(videos() / "new.mov", "1234567");
  got = answer("rescan_folders");
  EXPECT_EQ(got["folders"][0]["video_count"], 3);
  EXPECT_EQ(got["folders"][0]["total_size"], 15);
  EXPECT_EQ(got["folders"][0]["enabled"], false);
  EXPECT_TRUE(file_matches_memory());

  // Same count, different size is a change as well.
  mark_untouched();
  write_file(videos() / "new.mov", "1");
  got = answer("rescan_folders");
  EXPECT_EQ(got["folders"][0]["total_size"], 9);
  EXPECT_TRUE(file_matches_memory());

  // A folder that vanished counts zero.
  std::filesystem::remove_all(videos());
  got = answer("rescan_folders");
  EXPECT_EQ(got["folders"][0]["video_count"], 0);
  EXPECT_EQ(got["folders"][0]["total_size"], 0);
  EXPECT_TRUE(file_matches_memory());
}

TEST_F(CommandTest, DeviceNameAndReleaseNotesAlwaysSave) {
  struct Step {
    const char* command;
    const char* key;
    std::string value;
    std::string device_name;
    std::optional<std::string> release_notes_seen;
  };
  const std::string host = default_device_name();
  const Step steps[] = {
      {"set_device_name", "name", "  Den  ", "  Den  ", std::nullopt},
      {"set_device_name", "name", "  Den  ", "  Den  ", std::nullopt},  // the same name again
      {"set_device_name", "name", "   ", host, std::nullopt},
      {"set_device_name", "name", "\t\u3000\n", host, std::nullopt},  // Unicode white space too
      {"set_device_name", "name", "", host, std::nullopt},
      {"set_device_name", "name", "Wohnzimmer \u00fc", "Wohnzimmer \u00fc", std::nullopt},
      {"mark_release_notes_seen", "version", "1.0.8", "Wohnzimmer \u00fc", "1.0.8"},
      {"mark_release_notes_seen", "version", "1.0.8", "Wohnzimmer \u00fc", "1.0.8"},
      {"mark_release_notes_seen", "version", "", "Wohnzimmer \u00fc", ""},
  };
  for (const Step& s : steps) {
    mark_untouched();
    const auto got = answer(s.command, {{s.key, s.value}});
    EXPECT_EQ(got["device_name"], s.device_name) << s.command << " " << s.value;
    if (s.release_notes_seen)
      EXPECT_EQ(got["release_notes_seen"], *s.release_notes_seen);
    else
      EXPECT_TRUE(got["release_notes_seen"].is_null());
    EXPECT_TRUE(file_matches_memory()) << s.command << " " << s.value;
  }
}

TEST_F(CommandTest, AFailedSaveIsToldInOneLineAndTheChangeStands) {
  // A directory where config.json should be: the write fails.
  std::filesystem::create_directories(config_file());
  testing::internal::CaptureStderr();
  const auto got = answer("set_device_name", {{"name", "Study"}});
  const std::string line = testing::internal::GetCapturedStderr();
  EXPECT_EQ(got["device_name"], "Study");
  EXPECT_EQ(config_now().device_name, "Study");
  EXPECT_TRUE(line.starts_with("settings file " + path_text(config_file()) + " is not saved: ")) << line;
  EXPECT_TRUE(line.ends_with("; the change is kept in memory\n")) << line;
  EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
}

TEST_F(CommandTest, ARefusedSaveIsInEveryAnswerUntilASaveSucceeds) {
  std::filesystem::create_directories(config_file() / "inside");
  testing::internal::CaptureStderr();
  const auto refused = answer("set_device_name", {{"name", "Study"}});
  const std::string line = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(refused["save_failure"].is_object()) << refused;
  EXPECT_EQ(refused["save_failure"]["file"], path_text(config_file()));
  const std::string reason = refused["save_failure"].value("reason", "");
  EXPECT_FALSE(reason.empty());
  EXPECT_EQ(line, "settings file " + path_text(config_file()) + " is not saved: " + reason +
                      "; the change is kept in memory\n");

  // Commands that do not save, and a rescan that finds nothing to save, leave it
  // standing; so does a second refused save.
  for (const auto& [name, args] : {std::pair<const char*, json>{"get_state", json::object()},
                                   {"set_paused", {{"paused", true}}},
                                   {"rescan_folders", json::object()},
                                   {"toggle_folder", {{"id", "f-none"}}}}) {
    testing::internal::CaptureStderr();
    const auto got = answer(name, args);
    (void)testing::internal::GetCapturedStderr();
    EXPECT_EQ(got["save_failure"], refused["save_failure"]) << name;
    EXPECT_EQ(got["device_name"], "Study") << name;
  }

  // Once the way is clear the next save writes the change and the failure is gone.
  std::filesystem::remove_all(config_file());
  const auto saved = answer("set_device_name", {{"name", "Den"}});
  EXPECT_TRUE(saved["save_failure"].is_null()) << saved;
  EXPECT_TRUE(file_matches_memory());
  EXPECT_TRUE(answer("get_state")["save_failure"].is_null());
}

}  // namespace
}  // namespace tv::test
