#pragma once
// Compact JSON output written by hand (catalogue answers, settings file).
#include <string>
#include <string_view>

namespace tv {

// Appends `text` as a JSON string: quote, backslash and control characters
// escaped; "/" and non-ASCII bytes written as they are.
void append_json_string(std::string& out, std::string_view text);

}  // namespace tv
