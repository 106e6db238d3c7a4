#include "common/path_text.h"

#include "common/unicode.h"

#ifdef _WIN32
#include <windows.h>

#include <algorithm>
#include <optional>
#endif

namespace tv {

std::filesystem::path path_from_utf8(std::string_view text) {
#ifdef _WIN32
  const std::u16string wide = utf8_to_utf16(text);
  return std::filesystem::path(std::wstring(wide.begin(), wide.end()));
#else
  return std::filesystem::path(std::string(text));
#endif
}

std::string path_text(const std::filesystem::path& path) {
#ifdef _WIN32
  return path_string(path);
#else
  return to_valid_utf8(path.native());
#endif
}

std::optional<std::string> path_utf8(const std::filesystem::path& path) {
#ifdef _WIN32
  const std::wstring& native = path.native();
  for (size_t i = 0; i < native.size(); ++i) {
    const wchar_t unit = native[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < native.size() && native[i + 1] >= 0xDC00 &&
        native[i + 1] <= 0xDFFF) {
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      return std::nullopt;
    }
  }
  return path_string(path);
#else
  if (!is_valid_utf8(path.native())) return std::nullopt;
  return path.native();
#endif
}

#ifdef _WIN32
namespace {

bool is_ascii_letter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

// The text up to the next backslash, and what follows that backslash.
std::wstring_view take_component(std::wstring_view& rest) {
  const size_t end = rest.find(L'\\');
  const std::wstring_view component = rest.substr(0, end);
  rest = end == std::wstring_view::npos ? std::wstring_view() : rest.substr(end + 1);
  return component;
}

// Appends the components of `rest` to `root`: empty ones and "." dropped,
// ".." taking the one before away but never the root. Every other name is
// kept as written, dots and spaces at its end included.
std::wstring join_components(std::wstring root, std::wstring_view rest) {
  const size_t root_size = root.size();
  while (!rest.empty()) {
    const std::wstring_view component = take_component(rest);
    if (component.empty() || component == L".") continue;
    if (component == L"..") {
      root.resize(std::max(root_size, root.rfind(L'\\')));
      continue;
    }
    root += L'\\';
    root += component;
  }
  // A volume's root folder is named with its backslash; without it the
  // volume itself is meant.
  if (root.size() == root_size) root += L'\\';
  return root;
}

// An absolute path (backslashes only) in the verbatim form; nothing when it
// is not absolute.
std::optional<std::wstring> absolute_verbatim(std::wstring_view path) {
  const bool two_separators = path.size() >= 2 && path[0] == L'\\' && path[1] == L'\\';
  if (two_separators && path.size() >= 4 && (path[2] == L'?' || path[2] == L'.') && path[3] == L'\\') {
    // Already a device path (\\?\ or \\.\): the volume is its first component,
    // a share two more after UNC.
    std::wstring_view rest = path.substr(4);
    std::wstring root = L"\\\\?\\";
    std::wstring_view volume = take_component(rest);
    if (volume.size() == 3 && (volume[0] == L'U' || volume[0] == L'u') && (volume[1] == L'N' || volume[1] == L'n') &&
        (volume[2] == L'C' || volume[2] == L'c')) {
      root += L"UNC\\";
      root += take_component(rest);
      root += L'\\';
      volume = take_component(rest);
    }
    return join_components(root + std::wstring(volume), rest);
  }
  if (two_separators) {  // \\server\share
    std::wstring_view rest = path.substr(2);
    std::wstring root = L"\\\\?\\UNC\\";
    root += take_component(rest);
    root += L'\\';
    root += take_component(rest);
    return join_components(std::move(root), rest);
  }
  if (path.size() >= 3 && is_ascii_letter(path[0]) && path[1] == L':' && path[2] == L'\\')
    return join_components(L"\\\\?\\" + std::wstring(path.substr(0, 2)), path.substr(3));
  return std::nullopt;
}

// The folder Windows starts a path from: the current folder ("."), a drive's
// current folder ("D:") or the current drive's root ("\\"). These have no
// name of their own that GetFullPathNameW could trim.
std::optional<std::wstring> start_folder(const std::wstring& start) {
  std::wstring full(MAX_PATH, L'\0');
  for (int attempt = 0; attempt < 3; ++attempt) {
    const DWORD size = GetFullPathNameW(start.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (size == 0) return std::nullopt;
    if (size < full.size()) {
      full.resize(size);
      std::replace(full.begin(), full.end(), L'/', L'\\');
      return full;
    }
    full.resize(size);  // the length asked for, the terminating zero included
  }
  return std::nullopt;
}

}  // namespace

std::filesystem::path verbatim_path(const std::filesystem::path& path) {
  std::wstring text = path.native();
  if (text.empty()) return path;
  std::replace(text.begin(), text.end(), L'/', L'\\');
  if (std::optional<std::wstring> absolute = absolute_verbatim(text)) return std::move(*absolute);
  // Relative to a folder the process holds: made absolute from that folder.
  std::optional<std::wstring> start;
  std::wstring_view rest = text;
  if (text.size() >= 2 && is_ascii_letter(text[0]) && text[1] == L':') {
    start = start_folder(text.substr(0, 2));
    rest.remove_prefix(2);
  } else if (text[0] == L'\\') {
    start = start_folder(L"\\");
    rest.remove_prefix(1);
  } else {
    start = start_folder(L".");
  }
  if (start) {
    if (std::optional<std::wstring> absolute = absolute_verbatim(*start + L'\\' + std::wstring(rest)))
      return std::move(*absolute);
  }
  return text;  // no folder to start from: the system reads it as it can
}
#else
std::filesystem::path verbatim_path(const std::filesystem::path& path) { return path; }
#endif

std::string path_string(const std::filesystem::path& path) {
#ifdef _WIN32
  const std::wstring& native = path.native();
  return utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(native.data()), native.size()));
#else
  return path.native();
#endif
}

}  // namespace tv
