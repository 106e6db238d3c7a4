#pragma once
// Reading a command's arguments, with the bridge's own error texts.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/result.h"

namespace tv {

// "invalid args `{key}` for command `{command}`: {reason}"
std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason);

// The reader's description of a value that is not of the expected kind,
// e.g. "invalid type: integer `5`, expected a string".
std::string type_mismatch_text(const nlohmann::json& value, std::string_view expected);

Result<std::string> read_string_arg(const nlohmann::json& args, std::string_view key,
                                    std::string_view command);
Result<bool> read_bool_arg(const nlohmann::json& args, std::string_view key, std::string_view command);

}  // namespace tv
