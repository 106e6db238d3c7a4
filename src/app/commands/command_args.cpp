/*
 * Formats the bridge's argument error texts and reads typed command arguments from a JSON value.
 * Both readers go through find_arg, which yields a pointer into the arguments or the missing-key
 * error. They then check the value's kind and wrap any mismatch in invalid_args_text around
 * type_mismatch_text's description. So every failure starts with "invalid args `key` for command
 * `name`:".
 */
#include "app/commands/command_args.h"

namespace tv {

std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason) {
  std::string text = "invalid args `";
  text.append(key).append("` for command `").append(command).append("`: ").append(reason);
  return text;
}

// Signed and unsigned integers read alike, and only strings keep their JSON quotes, since dump
// writes them quoted. Arrays, maps and null name no value. Example: 5 where a string is expected
// gives "invalid type: integer `5`, expected a string".
std::string type_mismatch_text(const nlohmann::json& value, std::string_view expected) {
  std::string found;
  using Kind = nlohmann::json::value_t;
  switch (value.type()) {
    case Kind::null: found = "null"; break;
    case Kind::boolean: found = "boolean `" + value.dump() + "`"; break;
    case Kind::number_integer:
    case Kind::number_unsigned: found = "integer `" + value.dump() + "`"; break;
    case Kind::number_float: found = "floating point `" + value.dump() + "`"; break;
    case Kind::string:
      // Dumps with no indent and ensure_ascii off; invalid UTF-8 is replaced instead of throwing,
      // so a broken string still yields a message.
      found = "string " + value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
      break;
    case Kind::array: found = "sequence"; break;
    case Kind::object: found = "map"; break;
    default: found = "value"; break;
  }
  std::string text = "invalid type: " + found + ", expected ";
  text.append(expected);
  return text;
}

namespace {

// The value under `key`, or the missing-key error. A non-object argument holds no keys.
Result<const nlohmann::json*> find_arg(const nlohmann::json& args, std::string_view key,
                                       std::string_view command) {
  // An array, null or scalar argument falls through to the missing-key error rather than a type
  // error.
  if (args.is_object()) {
    auto it = args.find(key);
    // Points into args, so the pointer is only valid while args lives.
    if (it != args.end()) return &*it;
  }
  std::string reason = "command ";
  reason.append(command).append(" missing required key ").append(key);
  // Example for key input of convert_probe: "invalid args `input` for command `convert_probe`:
  // command convert_probe missing required key input".
  return error(invalid_args_text(key, command, reason));
}

}  // namespace

Result<std::string> read_string_arg(const nlohmann::json& args, std::string_view key,
                                    std::string_view command) {
  auto found = find_arg(args, key, command);
  if (!found) return error(found.error());
  const nlohmann::json& value = *found.value();
  // No conversion is tried: an integer or the string "true" is refused, never coerced;
  // read_bool_arg below follows the same rule.
  if (!value.is_string()) return error(invalid_args_text(key, command, type_mismatch_text(value, "a string")));
  return value.get<std::string>();
}

Result<bool> read_bool_arg(const nlohmann::json& args, std::string_view key, std::string_view command) {
  auto found = find_arg(args, key, command);
  if (!found) return error(found.error());
  const nlohmann::json& value = *found.value();
  if (!value.is_boolean()) return error(invalid_args_text(key, command, type_mismatch_text(value, "a boolean")));
  return value.get<bool>();
}

}  // namespace tv
