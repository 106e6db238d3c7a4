#pragma once
// The command bridge's rules that need no GUI: how a command name is read,
// the bridge's own error texts, and reading typed arguments.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "shell/permissions.h"

namespace tv::shell {

struct PluginCommand {
  std::string module;
  std::string command;
};

// "plugin:<module>|<command>" split into its parts; nullopt for a bare name
// or a malformed one.
std::optional<PluginCommand> parse_plugin_command(std::string_view name);
bool is_plugin_command(std::string_view name);

// Where the bridge sends one command name.
struct CommandRoute {
  enum class Kind {
    App,       // a bare name: the application's own command handler
    Core,      // a permitted command of a core module (app, event, window, ...)
    Plugin,    // a permitted plug-in command
    Refused,   // not in the window's permission set
    NotFound,  // a malformed "plugin:" name
  } kind = Kind::NotFound;
  std::string module;
  std::string command;
};

bool is_core_module(std::string_view module);
CommandRoute route_command(std::string_view name, const PermissionSet& permissions,
                           std::string_view window, bool local_content);

std::string command_not_found_text(std::string_view command);
std::string invalid_args_text(std::string_view key, std::string_view command,
                              std::string_view reason);
std::string missing_key_text(std::string_view command, std::string_view key);
std::string not_allowed_text(std::string_view command, std::string_view window);

// Reads args[key] as T; the bridge's argument error when absent or mistyped.
template <class T>
Result<T> read_arg(const nlohmann::json& args, std::string_view key, std::string_view command) {
  const std::string k(key);
  if (!args.is_object() || !args.contains(k))
    return error(invalid_args_text(key, command, missing_key_text(command, key)));
  try {
    return args.at(k).get<T>();
  } catch (const nlohmann::json::exception& e) {
    return error(invalid_args_text(key, command, e.what()));
  }
}

// Like read_arg, but an absent key or null gives `fallback`.
template <class T>
Result<T> read_optional_arg(const nlohmann::json& args, std::string_view key,
                            std::string_view command, T fallback) {
  const std::string k(key);
  if (!args.is_object() || !args.contains(k) || args.at(k).is_null()) return fallback;
  return read_arg<T>(args, key, command);
}

}  // namespace tv::shell
