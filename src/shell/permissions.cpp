#include "shell/permissions.h"

#include <map>
#include <tuple>

namespace tv::shell {
namespace {

using List = std::vector<std::string>;

// The shell's default sets per core module; queries only, plus the maximise toggle.
const std::map<std::string, List, std::less<>>& core_defaults() {
  static const std::map<std::string, List, std::less<>> sets = {
      {"app",
       {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
        "supports_multiple_windows", "version", "shell_version"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"menu",
       {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new",
        "popup", "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu",
        "set_as_help_menu_for_nsapp", "set_as_window_menu", "set_as_windows_menu_for_nsapp",
        "set_checked", "set_enabled", "set_icon", "set_text", "text"}},
      {"path",
       {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
        "resolve_directory"}},
      {"resources", {"close"}},
      {"tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
        "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click",
        "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
      {"webview",
       {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
      {"window",
       {"activity_name", "available_monitors", "current_monitor", "cursor_position",
        "get_all_windows", "inner_position", "inner_size", "internal_toggle_maximize",
        "is_always_on_top", "is_closable", "is_decorated", "is_enabled", "is_focused",
        "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable", "is_minimized",
        "is_resizable", "is_visible", "monitor_from_point", "outer_position", "outer_size",
        "primary_monitor", "scale_factor", "scene_identifier", "theme", "title"}},
  };
  return sets;
}

// Every command each core module and plug-in has; "allow-<cmd>" exists for each.
const std::map<std::string, List, std::less<>>& all_commands() {
  static const std::map<std::string, List, std::less<>> all = [] {
    std::map<std::string, List, std::less<>> m(core_defaults().begin(), core_defaults().end());
    auto& w = m["window"];
    for (const char* c : {"close", "hide", "minimize", "set_focus", "show", "start_dragging",
                          "set_size", "set_position", "maximize", "unmaximize", "set_title",
                          "set_resizable", "set_decorations", "destroy"})
      w.push_back(c);
    m["webview"].push_back("create_webview");
    m["webview"].push_back("set_webview_size");
    m["autostart"] = {"disable", "enable", "is_enabled"};
    m["dialog"] = {"message", "open", "save"};
    m["process"] = {"exit", "restart"};
    m["updater"] = {"check", "download", "download_and_install", "install"};
    return m;
  }();
  return all;
}

const std::map<std::string, List, std::less<>>& plugin_defaults() {
  static const std::map<std::string, List, std::less<>> sets = {
      {"autostart", {"disable", "enable", "is_enabled"}},
      {"dialog", {"message", "open", "save"}},
      {"process", {"exit", "restart"}},
      {"updater", {"check", "download", "download_and_install", "install"}},
  };
  return sets;
}

std::string full_name(std::string_view module, std::string_view command) {
  return "plugin:" + std::string(module) + "|" + std::string(command);
}

List full_names(std::string_view module, const List& commands) {
  List out;
  for (const auto& c : commands) out.push_back(full_name(module, c));
  return out;
}

}  // namespace

Result<std::vector<std::string>> commands_of_permission(std::string_view permission) {
  const auto unknown = [&] { return error("unknown permission `" + std::string(permission) + "`"); };
  if (permission == "core:default") {
    List out;
    for (const auto& [module, commands] : core_defaults()) {
      auto names = full_names(module, commands);
      out.insert(out.end(), names.begin(), names.end());
    }
    return out;
  }
  // "core:<module>:<perm>" or "<plugin>:<perm>"
  std::string_view rest = permission;
  const bool core = rest.starts_with("core:");
  if (core) rest.remove_prefix(5);
  const auto colon = rest.find(':');
  if (colon == std::string_view::npos) return unknown();
  const std::string_view module = rest.substr(0, colon);
  const std::string_view perm = rest.substr(colon + 1);
  const auto& defaults = core ? core_defaults() : plugin_defaults();
  if (core == plugin_defaults().contains(module)) return unknown();
  if (perm == "default") {
    auto it = defaults.find(module);
    if (it == defaults.end()) return unknown();
    return full_names(module, it->second);
  }
  if (!perm.starts_with("allow-")) return unknown();
  std::string command(perm.substr(6));
  for (char& ch : command)
    if (ch == '-') ch = '_';
  auto it = all_commands().find(module);
  if (it == all_commands().end()) return unknown();
  for (const auto& c : it->second)
    if (c == command) return List{full_name(module, command)};
  return unknown();
}

Result<PermissionSet> resolve_permissions(const std::vector<Capability>& capabilities) {
  PermissionSet set;
  for (const auto& cap : capabilities) {
    for (const auto& permission : cap.permissions) {
      auto commands = commands_of_permission(permission);
      if (!commands) return error(commands.error());
      for (const auto& command : commands.value())
        for (const auto& window : cap.windows) set.entries.insert({command, window, cap.local});
    }
  }
  return set;
}

bool PermissionSet::allows(std::string_view command, std::string_view window,
                           bool local_content) const {
  // Grants are for local content only; remote origins get nothing.
  if (!local_content) return false;
  return entries.contains(PermissionEntry{std::string(command), std::string(window), true});
}

std::vector<std::string> PermissionSet::commands() const {
  std::set<std::string> names;
  for (const auto& e : entries) names.insert(e.command);
  return {names.begin(), names.end()};
}

}  // namespace tv::shell
