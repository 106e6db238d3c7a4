#include <gtest/gtest.h>

#include <map>

#include "config/embedded.h"
#include "shell/bridge.h"
#include "shell/permissions.h"

namespace tv::shell {
namespace {

const Context& context() {
  static const Context ctx = [] {
    auto c = config::generate_context();
    if (!c) throw std::runtime_error(c.error());
    return std::move(c).value();
  }();
  return ctx;
}

TEST(Permissions, GrantResolvesToExactly110CommandsPerModule) {
  const auto commands = context().permissions.commands();
  EXPECT_EQ(commands.size(), 110u);
  std::map<std::string, int> per_module;
  for (const auto& name : commands) {
    auto parsed = parse_plugin_command(name);
    ASSERT_TRUE(parsed) << name;
    ++per_module[parsed->module];
  }
  const std::map<std::string, int> expected = {
      {"app", 8},     {"autostart", 3}, {"dialog", 3},   {"event", 4},   {"image", 5},
      {"menu", 22},   {"path", 8},      {"process", 2},  {"resources", 1}, {"tray", 12},
      {"updater", 4}, {"webview", 4},   {"window", 34}};
  EXPECT_EQ(per_module, expected);
}

TEST(Permissions, CheckAllowsOnlyTheGrantForMainAndLocalContent) {
  const auto& p = context().permissions;
  struct Case {
    const char* command;
    const char* window;
    bool local;
    bool allowed;
  };
  const Case cases[] = {
      {"plugin:window|minimize", "main", true, true},
      {"plugin:autostart|enable", "main", true, true},
      {"plugin:updater|check", "main", true, true},
      {"plugin:process|restart", "main", true, true},
      {"plugin:window|start_dragging", "main", true, true},
      {"plugin:window|internal_toggle_maximize", "main", true, true},
      {"plugin:event|listen", "main", true, true},
      {"plugin:dialog|open", "main", true, true},
      {"plugin:window|set_size", "main", true, false},
      {"plugin:webview|create_webview", "main", true, false},
      {"plugin:window|maximize", "main", true, false},
      {"plugin:dialog|ask", "main", true, false},
      {"plugin:window|minimize", "other", true, false},
      {"plugin:window|minimize", "main", false, false},
      {"plugin:WINDOW|minimize", "main", true, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(p.allows(c.command, c.window, c.local), c.allowed)
        << c.command << " on " << c.window << (c.local ? " local" : " remote");
}

TEST(Permissions, RouteSendsBareNamesToTheAppAndChecksPluginNames) {
  const auto& p = context().permissions;
  const char* own[] = {"get_state",     "set_paused",      "add_folder",
                       "remove_folder", "toggle_folder",   "rescan_folders",
                       "set_device_name", "mark_release_notes_seen", "open_url",
                       "firewall_check", "firewall_add",   "convert_deps",
                       "convert_download_deps", "convert_probe", "convert_busy",
                       "convert_cancel", "convert_start"};
  for (const char* name : own) {
    // The app's own commands need no permission entry, even from remote content.
    for (bool local : {true, false}) {
      const auto route = route_command(name, p, "main", local);
      EXPECT_EQ(route.kind, CommandRoute::Kind::App) << name;
      EXPECT_EQ(route.command, name);
    }
  }
  using K = CommandRoute::Kind;
  const std::pair<const char*, K> cases[] = {
      {"plugin:window|close", K::Core},        {"plugin:app|version", K::Core},
      {"plugin:event|emit", K::Core},          {"plugin:autostart|is_enabled", K::Plugin},
      {"plugin:updater|download_and_install", K::Plugin},
      {"plugin:window|set_size", K::Refused},  {"plugin:webview|create_webview", K::Refused},
      {"plugin:nothing|here", K::Refused},     {"plugin:window", K::NotFound},
      {"plugin:|x", K::NotFound},              {"plugin:window|", K::NotFound},
  };
  for (const auto& [name, kind] : cases)
    EXPECT_EQ(route_command(name, p, "main", true).kind, kind) << name;
}

TEST(Permissions, UnknownPermissionNamesAreRejected) {
  for (const char* name : {"core:window:allow-fly", "dialog:allow-nothing", "core:dialog:default",
                           "window:default", "core:nope:default", "nonsense"})
    EXPECT_FALSE(commands_of_permission(name)) << name;
  auto show = commands_of_permission("core:window:allow-set-focus");
  ASSERT_TRUE(show);
  EXPECT_EQ(show.value(), std::vector<std::string>{"plugin:window|set_focus"});
}

}  // namespace
}  // namespace tv::shell
