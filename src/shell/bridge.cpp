#include "shell/bridge.h"

namespace tv::shell {

std::optional<PluginCommand> parse_plugin_command(std::string_view name) {
  constexpr std::string_view prefix = "plugin:";
  if (!name.starts_with(prefix)) return std::nullopt;
  name.remove_prefix(prefix.size());
  const auto bar = name.find('|');
  if (bar == std::string_view::npos || bar == 0 || bar + 1 == name.size()) return std::nullopt;
  return PluginCommand{std::string(name.substr(0, bar)), std::string(name.substr(bar + 1))};
}

bool is_plugin_command(std::string_view name) { return name.starts_with("plugin:"); }

bool is_core_module(std::string_view module) {
  static constexpr std::string_view core[] = {"app",       "event", "image",   "menu",  "path",
                                              "resources", "tray",  "webview", "window"};
  for (auto m : core)
    if (m == module) return true;
  return false;
}

CommandRoute route_command(std::string_view name, const PermissionSet& permissions,
                           std::string_view window, bool local_content) {
  using Kind = CommandRoute::Kind;
  if (!is_plugin_command(name)) return {Kind::App, {}, std::string(name)};
  auto parsed = parse_plugin_command(name);
  if (!parsed) return {Kind::NotFound, {}, {}};
  if (!permissions.allows(name, window, local_content))
    return {Kind::Refused, parsed->module, parsed->command};
  const Kind kind = is_core_module(parsed->module) ? Kind::Core : Kind::Plugin;
  return {kind, std::move(parsed->module), std::move(parsed->command)};
}

std::string command_not_found_text(std::string_view command) {
  return "Command " + std::string(command) + " not found";
}

std::string invalid_args_text(std::string_view key, std::string_view command,
                              std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
         "`: " + std::string(reason);
}

std::string missing_key_text(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + " missing required key " + std::string(key);
}

std::string not_allowed_text(std::string_view command, std::string_view window) {
  return std::string(command) + " not allowed on window \"" + std::string(window) +
         "\": the command is not in the window's permission set";
}

}  // namespace tv::shell
