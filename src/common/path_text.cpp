#include "common/path_text.h"

#include "common/unicode.h"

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

std::string path_string(const std::filesystem::path& path) {
#ifdef _WIN32
  const std::wstring& native = path.native();
  return utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(native.data()), native.size()));
#else
  return path.native();
#endif
}

}  // namespace tv
