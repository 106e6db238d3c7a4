#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/commands/invoke_handler.h"
#include "state/app_state.h"
#include "convert/job_states.h"
#include "shell/autostart.h"
#include "shell/bridge.h"
#include "shell/event_listeners.h"

namespace tv::shell {
namespace {

namespace fs = std::filesystem;

TEST(Bridge, ErrorTextsAreExact) {
  EXPECT_EQ(command_not_found_text("get_sate"), "Command get_sate not found");
  EXPECT_EQ(missing_key_text("add_folder", "path"), "command add_folder missing required key path");
  EXPECT_EQ(invalid_args_text("path", "add_folder", "boom"),
            "invalid args `path` for command `add_folder`: boom");
}

TEST(Bridge, ReadArgNamesTheKeyAndCommand) {
  const auto args = nlohmann::json::parse(R"({"name": "x", "n": 3, "flag": true, "nul": null})");
  EXPECT_EQ(read_arg<std::string>(args, "name", "cmd").value(), "x");
  EXPECT_EQ(read_arg<std::string>(args, "missing", "cmd").error(),
            "invalid args `missing` for command `cmd`: command cmd missing required key missing");
  auto wrong = read_arg<std::string>(args, "n", "cmd");
  ASSERT_FALSE(wrong);
  EXPECT_TRUE(wrong.error().starts_with("invalid args `n` for command `cmd`: ")) << wrong.error();
  EXPECT_FALSE(read_arg<bool>(args, "name", "cmd"));
  EXPECT_FALSE(read_arg<std::string>(args, "nul", "cmd"));
  EXPECT_EQ(read_optional_arg<std::string>(args, "nul", "cmd", "d").value(), "d");
  EXPECT_EQ(read_optional_arg<std::string>(args, "absent", "cmd", "d").value(), "d");
  EXPECT_FALSE(read_arg<std::string>(nlohmann::json::array(), "name", "cmd"));
}

TEST(Events, ListenersPerEventAndUnlisten) {
  EventListeners l;
  const auto a = l.listen("convert-progress", 7);
  const auto b = l.listen("convert-progress", 9);
  const auto c = l.listen("deps-done", 7);
  EXPECT_NE(a, b);
  EXPECT_EQ(l.handlers_for("convert-progress"), (std::vector<int64_t>{7, 9}));
  EXPECT_EQ(l.handlers_for("deps-done"), (std::vector<int64_t>{7}));
  EXPECT_FALSE(l.unlisten("deps-done", a));  // the id belongs to another event
  EXPECT_TRUE(l.unlisten("convert-progress", a));
  EXPECT_EQ(l.handlers_for("convert-progress"), (std::vector<int64_t>{9}));
  l.clear();
  EXPECT_TRUE(l.handlers_for("convert-progress").empty());
  (void)c;
}

TEST(Events, DispatchScriptAndNames) {
  EXPECT_EQ(event_dispatch_script("deps-done", 3, "null"),
            "window.__TESSVANE_EVENT__&&window.__TESSVANE_EVENT__({event:\"deps-done\",id:3,payload:null})");
  EXPECT_EQ(event_dispatch_script("x", 1, ""),
            "window.__TESSVANE_EVENT__&&window.__TESSVANE_EVENT__({event:\"x\",id:1,payload:null})");
  for (const char* ok : {"convert-progress", "tessvane://drag-drop", "a_b:c/d"})
    EXPECT_TRUE(is_valid_event_name(ok)) << ok;
  for (const char* bad : {"", "a b", "x\"});alert(1);//", "é"})
    EXPECT_FALSE(is_valid_event_name(bad)) << bad;
}

class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("tv-shell-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};

using Autostart = TempDir;

TEST_F(Autostart, EnableWritesAnEntryThatStartsTheExecutableWithoutArguments) {
  const auto entry = dir / "autostart" / "com.quillory.tessvane.desktop";
  EXPECT_FALSE(autostart_is_enabled(entry).value());
  ASSERT_TRUE(autostart_enable(entry, "Tessvane", "/opt/tess vane/tessvane"));
  EXPECT_TRUE(autostart_is_enabled(entry).value());
  std::ifstream in(entry);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("[Desktop Entry]\n"), std::string::npos);
  EXPECT_NE(text.find("\nExec=\"/opt/tess vane/tessvane\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nType=Application\n"), std::string::npos);
  ASSERT_TRUE(autostart_enable(entry, "Tessvane", "/usr/bin/tessvane"));  // again: replaced
  ASSERT_TRUE(autostart_disable(entry));
  EXPECT_FALSE(autostart_is_enabled(entry).value());
  EXPECT_TRUE(autostart_disable(entry));  // already gone
}

TEST(AutostartQuote, ReservedCharactersAreEscaped) {
  const std::pair<const char*, const char*> cases[] = {
      {"/usr/bin/tessvane", "\"/usr/bin/tessvane\""},
      {"/a b/c", "\"/a b/c\""},
      {"/a\"b", "\"/a\\\\\"b\""},
      {"/a$b`c", "\"/a\\\\$b\\\\`c\""},
      {"/a\\b", "\"/a\\\\\\\\b\""},
      {"/100%/x", "\"/100%%/x\""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(desktop_exec_quote(in), out) << in;
}

using OwnCommands = TempDir;

// Each of the page's own names reaches the dispatcher: it either answers or
// fails with the dispatcher's own error, never "not found". The two with side
// effects outside the folder (pkexec, a download) are left to their own tests.
TEST_F(OwnCommands, KnownNamesReachTheDispatcher) {
  StateManager states;
  states.manage(std::make_shared<AppState>(dir / "config.json", default_config(), "127.0.0.1"));
  states.manage(std::make_shared<ConvertState>());
  states.manage(std::make_shared<DepsState>());
  const fs::path folder = dir;
  AppHandle app([](const std::string&, const std::string&) {},
                [folder]() -> Result<fs::path> { return folder; });
  const CommandContext ctx{states, app};
  const auto empty = nlohmann::json::object();
  for (const char* name :
       {"get_state", "set_paused", "add_folder", "remove_folder", "toggle_folder", "rescan_folders",
        "set_device_name", "mark_release_notes_seen", "open_url", "convert_deps", "convert_probe",
        "convert_busy", "convert_cancel", "convert_start"}) {
    auto answer = invoke_handler(name, empty, ctx);
    ASSERT_TRUE(answer.has_value()) << name;
    if (!answer->ok()) {
      EXPECT_EQ(answer->error().find("not found"), std::string::npos) << name << ": " << answer->error();
    }
  }
  EXPECT_FALSE(invoke_handler("Get_state", empty, ctx).has_value());
  EXPECT_FALSE(invoke_handler("get_state ", empty, ctx).has_value());
  EXPECT_FALSE(invoke_handler("plugin:window|minimize", empty, ctx).has_value());
}

}  // namespace
}  // namespace tv::shell
