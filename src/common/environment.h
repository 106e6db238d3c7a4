#pragma once
// Environment variables as program text.
#include <optional>
#include <string>

namespace tv {

// The value of the variable `name` (ASCII), or nothing when it is not set. On
// Windows read as UTF-16 and given as UTF-8 (an unpaired surrogate becomes
// U+FFFD), so a path in it reaches path_from_utf8 whole; elsewhere the bytes
// as they are, valid UTF-8 or not, like path_string.
std::optional<std::string> environment_value(const char* name);

}  // namespace tv
