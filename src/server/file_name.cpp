#include "server/file_name.h"

#include "common/unicode.h"

namespace tv {

namespace {

bool is_ascii(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

}  // namespace

std::optional<std::string_view> name_extension(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

std::optional<std::string> lower_extension(std::string_view name) {
  const auto ext = name_extension(name);
  if (!ext) return std::nullopt;
  if (is_ascii(*ext)) return ascii_lower(*ext);
  if (!is_valid_utf8(*ext)) return std::nullopt;
  return unicode_lower(*ext);
}

std::string name_sort_key(std::string_view name) {
  return is_ascii(name) ? ascii_lower(name) : unicode_lower(name);
}

}  // namespace tv
