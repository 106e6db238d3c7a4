#include "common/environment.h"

#include <cstdlib>

#ifdef _WIN32
#include <cwchar>
#include <string_view>

#include "common/unicode.h"
#endif

namespace tv {

std::optional<std::string> environment_value(const char* name) {
#ifdef _WIN32
  // getenv gives the value in the ANSI code page, with '?' for what it lacks.
  const std::wstring wide_name(name, name + std::char_traits<char>::length(name));
  const wchar_t* value = _wgetenv(wide_name.c_str());
  if (value == nullptr) return std::nullopt;
  return utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(value), std::wcslen(value)));
#else
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
#endif
}

}  // namespace tv
