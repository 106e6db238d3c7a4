#include <vector>

#include "state/config.h"

namespace tv {

// Folder names follow Windows path rules on every system: "\" and "/" both
// separate, and a drive, share or verbatim prefix is one component.
namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Length of the text up to the next separator (verbatim: backslash only).
size_t component_length(std::string_view text, bool verbatim) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (verbatim ? text[i] == '\\' : is_separator(text[i])) return i;
  }
  return text.size();
}

// Length of the prefix component at the start of `path` (0 when it has none):
// \\?\UNC\server\share, \\?\C:, \\?\anything, \\.\device, \\server\share, C:.
size_t prefix_length(std::string_view path) {
  if (path.size() >= 2 && is_separator(path[0]) && is_separator(path[1])) {
    if (path.starts_with("\\\\?\\")) {  // verbatim, only when written with backslashes
      std::string_view rest = path.substr(4);
      if (rest.starts_with("UNC\\")) {
        rest = rest.substr(4);
        const size_t server = component_length(rest, true);
        size_t length = 8 + server;
        if (server < rest.size()) length += 1 + component_length(rest.substr(server + 1), true);
        return length;
      }
      if (rest.size() >= 2 && is_ascii_letter(rest[0]) && rest[1] == ':' && (rest.size() == 2 || rest[2] == '\\'))
        return 6;
      return 4 + component_length(rest, true);
    }
    if (path.size() >= 4 && path[2] == '.' && is_separator(path[3]))
      return 4 + component_length(path.substr(4), false);
    const std::string_view rest = path.substr(2);
    const size_t server = component_length(rest, false);
    if (server == 0 || server == rest.size()) return 0;
    const size_t share = component_length(rest.substr(server + 1), false);
    if (share == 0) return 0;
    return 2 + server + 1 + share;
  }
  if (path.size() >= 2 && is_ascii_letter(path[0]) && path[1] == ':') return 2;
  return 0;
}

}  // namespace

std::string folder_name_for_path(std::string_view path) {
  const size_t prefix = prefix_length(path);
  const std::string_view rest = path.substr(prefix);

  // The ordinary components after the prefix and the root; "." is kept only
  // as the very first component of the whole path.
  std::vector<std::string_view> components;
  size_t i = 0;
  while (i < rest.size()) {
    if (is_separator(rest[i])) {
      ++i;
      continue;
    }
    const size_t length = component_length(rest.substr(i), false);
    const std::string_view component = rest.substr(i, length);
    const bool first_of_path = prefix == 0 && i == 0;
    if (component != "." || first_of_path) components.push_back(component);
    i += length;
  }
  if (!components.empty() && components.back() != "." && components.back() != "..")
    return std::string(components.back());
  // Empty, or ending in a drive, root, share, a leading "." or "..".
  return std::string(path);
}

}  // namespace tv
