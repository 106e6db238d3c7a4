#include "common/environment.h"

#include <cstdlib>

#ifdef _WIN32
#include <windows.h>

#include <string_view>

#include "common/unicode.h"
#endif

namespace tv {

std::optional<std::string> environment_value(const char* name) {
#ifdef _WIN32
  // From the process's own UTF-16 environment block: the C runtime's copy
  // (getenv, and _wgetenv in a program that starts from main) may be made
  // from the ANSI one, with '?' for what the code page lacks.
  const std::wstring wide_name(name, name + std::char_traits<char>::length(name));
  std::wstring value;
  // The size with its terminating zero; asked again if another thread made it longer meanwhile.
  // An empty value also reads as 0 characters: only the error code tells it from a missing one.
  SetLastError(ERROR_SUCCESS);
  DWORD size = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
  while (true) {
    if (size == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();  // set but empty (or gone unreadable between the calls)
    }
    value.resize(size);
    SetLastError(ERROR_SUCCESS);
    const DWORD got = GetEnvironmentVariableW(wide_name.c_str(), value.data(), size);
    if (got < size) {
      if (got == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      value.resize(got);
      break;
    }
    size = got;
  }
  return utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(value.data()), value.size()));
#else
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
#endif
}

}  // namespace tv
