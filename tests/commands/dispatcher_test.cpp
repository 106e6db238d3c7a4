// Which names the command entry answers, how arguments are read, and in what order.
#include <cstdlib>

#include "app/commands/convert_commands.h"
#include "app/commands/open_url.h"
#ifndef _WIN32
#include "app/commands/process_run.h"
#endif
#include "command_fixture.h"

namespace tv::test {
namespace {

using nlohmann::json;

bool host_firewall_tools_present() {
#ifdef _WIN32
  return true;  // Windows Firewall always is (windows_firewall_test drives it with a fake PowerShell)
#else
  const char* path = std::getenv("PATH");
  const std::vector<std::string> sbin = {"/usr/local/sbin", "/usr/sbin", "/sbin"};
  return find_program("ufw", path ? path : "", sbin) || find_program("firewall-cmd", path ? path : "", sbin);
#endif
}

TEST_F(CommandTest, OwnCommandsAreAnsweredByName) {
  struct Case {
    const char* name;
    json args;
  };
  const Case cases[] = {
      {"get_state", json::object()},
      {"set_paused", {{"paused", true}}},
      {"add_folder", {{"path", (dir.path() / "videos").string()}}},
      {"remove_folder", {{"id", "none"}}},
      {"toggle_folder", {{"id", "none"}}},
      {"rescan_folders", json::object()},
      {"set_device_name", {{"name", "Den"}}},
      {"mark_release_notes_seen", {{"version", "1.0.8"}}},
      {"firewall_check", json::object()},
  };
  for (const Case& c : cases) {
    auto result = call(c.name, c.args);
    ASSERT_TRUE(result.has_value()) << c.name;
    EXPECT_TRUE(result->ok()) << c.name << ": " << result->error();
  }
  // open_url is known: a refused link is its own answer, not "not found".
  auto refused = call("open_url", {{"url", "ftp://example.com/"}});
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(refused->error(), ONLY_HTTP_LINKS);
}

TEST_F(CommandTest, FirewallAddIsKnownAndOpenWithoutAHostFirewall) {
  // With ufw or firewalld around this would raise an elevation prompt.
  if (host_firewall_tools_present()) GTEST_SKIP() << "a host firewall tool is installed";
  auto result = call("firewall_add");
  ASSERT_TRUE(result.has_value());
  ASSERT_TRUE(result->ok()) << result->error();
  EXPECT_EQ(result->value(), true);
  EXPECT_EQ(answer("firewall_check"), true);
}

TEST_F(CommandTest, ConversionNamesGoToTheConversionCommands) {
  for (const char* name : {"convert_deps", "convert_download_deps", "convert_probe", "convert_busy",
                           "convert_cancel", "convert_start"})
    EXPECT_TRUE(is_convert_command(name)) << name;
  for (const char* name : {"convert_Busy", "convert_busy ", "convert", "get_state"})
    EXPECT_FALSE(is_convert_command(name)) << name;
}

TEST_F(CommandTest, NamesMatchWholeAndByteForByte) {
  mark_untouched();
  const std::string_view with_nul("get_state\0", 10);
  for (std::string_view name :
       {std::string_view("Get_state"), std::string_view("GET_STATE"), std::string_view("get_state "),
        std::string_view(" get_state"), std::string_view("getstate"), std::string_view(""), with_nul,
        std::string_view("set_Paused"), std::string_view("remove_folder\n"),
        std::string_view("plugin:app|version"), std::string_view("unknown")}) {
    EXPECT_FALSE(call(name, {{"paused", true}, {"id", "x"}}).has_value()) << name;
  }
  EXPECT_FALSE(state->paused.load());
  EXPECT_TRUE(file_untouched());
}

TEST_F(CommandTest, ArgumentErrorsUseTheBridgeTexts) {
  struct Case {
    const char* command;
    json args;
    const char* text;
  };
  const Case cases[] = {
      {"set_paused", json::object(),
       "invalid args `paused` for command `set_paused`: command set_paused missing required key paused"},
      {"set_paused", {{"paused", "true"}},
       "invalid args `paused` for command `set_paused`: invalid type: string \"true\", expected a boolean"},
      {"set_paused", {{"paused", 1}},
       "invalid args `paused` for command `set_paused`: invalid type: integer `1`, expected a boolean"},
      {"set_paused", {{"paused", nullptr}},
       "invalid args `paused` for command `set_paused`: invalid type: null, expected a boolean"},
      {"add_folder", {{"path", 5}},
       "invalid args `path` for command `add_folder`: invalid type: integer `5`, expected a string"},
      {"add_folder", {{"path", nullptr}},
       "invalid args `path` for command `add_folder`: invalid type: null, expected a string"},
      {"add_folder", {{"Path", "/videos"}},
       "invalid args `path` for command `add_folder`: command add_folder missing required key path"},
      {"add_folder", nullptr,
       "invalid args `path` for command `add_folder`: command add_folder missing required key path"},
      {"remove_folder", {{"id", json::array({"f1"})}},
       "invalid args `id` for command `remove_folder`: invalid type: sequence, expected a string"},
      {"toggle_folder", {{"id", json::object()}},
       "invalid args `id` for command `toggle_folder`: invalid type: map, expected a string"},
      {"set_device_name", {{"name", 1.5}},
       "invalid args `name` for command `set_device_name`: invalid type: floating point `1.5`, expected a string"},
      {"mark_release_notes_seen", {{"version", true}},
       "invalid args `version` for command `mark_release_notes_seen`: invalid type: boolean `true`, expected a "
       "string"},
      {"open_url", json::object(),
       "invalid args `url` for command `open_url`: command open_url missing required key url"},
  };
  mark_untouched();
  const Config before = config_now();
  for (const Case& c : cases) {
    auto result = call(c.command, c.args);
    ASSERT_TRUE(result.has_value()) << c.command;
    ASSERT_FALSE(result->ok()) << c.command;
    EXPECT_EQ(result->error(), c.text);
  }
  EXPECT_FALSE(state->paused.load());
  EXPECT_EQ(config_now(), before);
  EXPECT_TRUE(file_untouched());
}

TEST(CommandOrder, ArgumentIsReadBeforeTheStateIsFetched) {
  StateManager empty;
  CommandContext ctx{empty, AppHandle([](const std::string&, const std::string&) {},
                                      []() -> Result<std::filesystem::path> { return error("none"); })};
  auto bad_arg = invoke_handler("add_folder", json::object(), ctx);
  ASSERT_TRUE(bad_arg.has_value());
  EXPECT_EQ(bad_arg->error(),
            "invalid args `path` for command `add_folder`: command add_folder missing required key path");

  for (auto [name, args] : {std::pair<const char*, json>{"add_folder", {{"path", "/v"}}},
                            {"get_state", json::object()},
                            {"rescan_folders", json::object()},
                            {"set_paused", {{"paused", false}}}}) {
    auto no_state = invoke_handler(name, args, ctx);
    ASSERT_TRUE(no_state.has_value()) << name;
    ASSERT_FALSE(no_state->ok()) << name;
    EXPECT_EQ(no_state->error(), empty.get<AppState>("shared", name).error());
    EXPECT_NE(no_state->error().find("`shared`"), std::string::npos);
    EXPECT_NE(no_state->error().find(std::string("`") + name + "`"), std::string::npos);
  }
}

TEST_F(CommandTest, SnapshotAnswerKeepsItsKeyOrder) {
  state->http_port.store(8083);
  const auto got = answer("get_state");
  EXPECT_EQ(got.dump(), snapshot_json(snapshot_state(*state)));
  EXPECT_EQ(got.dump(),
            "{\"device_name\":\"Living Room\",\"folders\":[],\"ip\":\"192.168.1.20\",\"port\":8083,"
            "\"paused\":false,\"connected\":false,\"headset_ip\":null,\"release_notes_seen\":null,"
            "\"save_failure\":null}");
}

TEST_F(CommandTest, SetPausedChangesTheFlagAndSavesNothing) {
  EXPECT_EQ(answer("set_paused", {{"paused", true}})["paused"], true);
  EXPECT_TRUE(state->paused.load());
  EXPECT_FALSE(std::filesystem::exists(config_file()));
  EXPECT_EQ(answer("set_paused", {{"paused", false}})["paused"], false);
  EXPECT_FALSE(state->paused.load());
  answer("get_state");
  EXPECT_FALSE(std::filesystem::exists(config_file()));
}

}  // namespace
}  // namespace tv::test
