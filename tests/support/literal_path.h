#pragma once
// Test folders with names that Win32 rewrites in a plain path (a trailing dot
// or space, "aux", "con"): on Windows they are made and read through the
// verbatim form, spelt out here apart from the program's own conversion.
#include <algorithm>
#include <filesystem>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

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

#ifdef _WIN32
// Removes `path` (verbatim form) and, when it is a folder and no link,
// everything in it; read-only entries too. The library's walk cannot enter a
// folder named "x." or "aux" (under Wine it loops).
inline void remove_literally(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0)
    SetFileAttributesW(path.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY});
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    DeleteFileW(path.c_str());
    return;
  }
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    WIN32_FIND_DATAW found{};
    const HANDLE listing = FindFirstFileW((path + L"\\*").c_str(), &found);
    if (listing != INVALID_HANDLE_VALUE) {
      do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..") remove_literally(path + L"\\" + name);
      } while (FindNextFileW(listing, &found));
      FindClose(listing);
    }
  }
  RemoveDirectoryW(path.c_str());
}
#endif

}  // namespace tv::test
