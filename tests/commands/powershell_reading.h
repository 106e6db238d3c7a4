#pragma once
// A script read the way PowerShell reads single-quoted strings: a string opens
// and closes at any of ' U+2018 U+2019 U+201A U+201B, and inside it two such
// quotes in a row stand for the second one. The rest of the script is code.
#include <string>
#include <string_view>
#include <vector>

namespace tv::test {

struct PowerShellReading {
  std::string code;                  // the script with each string as ''
  std::vector<std::string> strings;  // the strings' values, in order
  bool closed = true;                // false when the last string never ends
};

// The length of the single quote at `at` (UTF-8), else 0.
inline size_t powershell_quote_at(std::string_view s, size_t at) {
  if (at >= s.size()) return 0;
  if (s[at] == '\'') return 1;
  if (at + 2 < s.size() && s[at] == '\xE2' && s[at + 1] == '\x80' && s[at + 2] >= '\x98' && s[at + 2] <= '\x9B')
    return 3;
  return 0;
}

inline PowerShellReading read_powershell(std::string_view script) {
  PowerShellReading reading;
  size_t i = 0;
  while (i < script.size()) {
    const size_t open = powershell_quote_at(script, i);
    if (open == 0) {
      reading.code += script[i++];
      continue;
    }
    i += open;
    reading.code += "''";
    std::string value;
    reading.closed = false;
    while (i < script.size()) {
      const size_t quote = powershell_quote_at(script, i);
      if (quote == 0) {
        value += script[i++];
        continue;
      }
      const size_t second = powershell_quote_at(script, i + quote);
      if (second == 0) {
        i += quote;
        reading.closed = true;
        break;
      }
      value.append(script.substr(i + quote, second));
      i += quote + second;
    }
    reading.strings.push_back(value);
    if (!reading.closed) break;
  }
  return reading;
}

}  // namespace tv::test
