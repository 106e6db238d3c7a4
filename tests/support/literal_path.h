#pragma once
// Test folders with names that Win32 rewrites in a plain path (a trailing dot
// or space, "aux", "con"): on Windows they are made and read through the
// verbatim form, spelt out here apart from the program's own conversion.
#include <algorithm>
#include <filesystem>
#include <string>

namespace tv::test {

// `absolute` (no "." or ".." in it) as Windows takes it literally; elsewhere as it is.
inline std::filesystem::path literal_path(const std::filesystem::path& absolute) {
#ifdef _WIN32
  std::wstring text = absolute.native();
  if (text.starts_with(L"\\\\?\\")) return absolute;
  std::replace(text.begin(), text.end(), L'/', L'\\');
  if (text.starts_with(L"\\\\")) return std::filesystem::path(L"\\\\?\\UNC\\" + text.substr(2));
  return std::filesystem::path(L"\\\\?\\" + text);
#else
  return absolute;
#endif
}

}  // namespace tv::test
