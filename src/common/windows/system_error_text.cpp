// Windows error codes as text: FormatMessageW in the user's language, then
// the one UTF-16 to UTF-8 conversion.
#include <windows.h>

#include <cstdio>

#include "common/system_error_text.h"
#include "common/windows/wide_text.h"

namespace tv {

std::string windows_error_text(unsigned long code, std::string_view file) {
  wchar_t* buffer = nullptr;
  // Inserts are left as written: FormatMessageW would read arguments nobody passed.
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text;
  if (length > 0 && buffer != nullptr) text = wide_to_utf8(std::wstring_view(buffer, length));
  if (buffer != nullptr) LocalFree(buffer);
  // "Access is denied.\r\n": the text goes after a colon, inside a sentence of ours.
  text = tidy_system_text(text, file);
  if (!text.empty()) return text;
  char number[32];
  // An HRESULT reads best in hexadecimal, a plain error code in decimal.
  std::snprintf(number, sizeof number, (code & 0x80000000UL) != 0 ? "0x%08lX" : "%lu", code);
  return std::string("Windows error ") + number;
}

}  // namespace tv
