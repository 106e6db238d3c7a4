#pragma once
// The command entry for the page's own commands (bare names on the command bridge).
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "shell/app_handle.h"
#include "shell/state_manager.h"

namespace tv {

struct CommandContext {
  const StateManager& states;
  AppHandle app;
};

// Runs the command on the calling thread to its end. nullopt: the name is not one of
// ours (the bridge answers "Command {} not found"); otherwise the answer, a JSON value
// or one error text.
std::optional<Result<nlohmann::ordered_json>> invoke_handler(std::string_view name,
                                                             const nlohmann::json& args,
                                                             const CommandContext& ctx);

}  // namespace tv
