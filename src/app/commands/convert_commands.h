#pragma once
// The conversion and tool commands: convert_deps, convert_download_deps,
// convert_probe, convert_busy, convert_cancel, convert_start.
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/commands/invoke_handler.h"

namespace tv {

// True for the six names above (byte for byte).
bool is_convert_command(std::string_view name);

// Runs one of the six; nullopt for any other name.
std::optional<Result<nlohmann::ordered_json>> invoke_convert_command(std::string_view name,
                                                                     const nlohmann::json& args,
                                                                     const CommandContext& ctx);

}  // namespace tv
