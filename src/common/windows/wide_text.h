#pragma once
// UTF-8 program text and the UTF-16 (wchar_t) text of the Win32 calls, through
// the one conversion of common/unicode.h.
#include <optional>
#include <string>
#include <string_view>

#include "common/unicode.h"

namespace tv {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Win32 text is UTF-16");

// Each ill-formed UTF-8 sequence becomes U+FFFD.
inline std::wstring utf8_to_wide(std::string_view text) {
  const std::u16string wide = utf8_to_utf16(text);
  return std::wstring(wide.begin(), wide.end());
}

// Each unpaired surrogate becomes U+FFFD.
inline std::string wide_to_utf8(std::wstring_view text) {
  return utf16_to_utf8(std::u16string(text.begin(), text.end()));
}

// The exact UTF-8 form, or nothing when an unpaired surrogate makes it no text.
inline std::optional<std::string> wide_to_exact_utf8(std::wstring_view text) {
  return utf16_to_exact_utf8(std::u16string(text.begin(), text.end()));
}

}  // namespace tv
