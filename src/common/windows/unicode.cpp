// The Unicode helpers without ICU (no MinGW build, no icu.dll under every
// Windows): UTF-8 decoding here, case mapping by the system's NLS.
#include "common/unicode.h"
#include "common/utf8_decode.h"

#include <windows.h>

#include <array>
#include <cstdint>

namespace tv {

namespace {

constexpr char32_t INVALID = INVALID_UTF8;

// Decodes one well-formed UTF-8 sequence at `i` (shortest form, no surrogates,
// at most U+10FFFF) and advances `i`; INVALID and a one-byte step otherwise,
// or as many bytes as formed a valid prefix (the maximal subpart, as ICU does).
char32_t next_code_point(std::string_view s, size_t& i) {
  const auto byte = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  const uint8_t lead = byte(i++);
  if (lead < 0x80) return lead;
  int trail = 0;
  char32_t c = 0;
  uint8_t low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    trail = 1, c = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    trail = 2, c = lead & 0x0Fu;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    trail = 3, c = lead & 0x07u;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return INVALID;
  }
  for (int k = 0; k < trail; ++k) {
    if (i >= s.size()) return INVALID;
    const uint8_t b = byte(i);
    if (b < low || b > high) return INVALID;
    low = 0x80, high = 0xBF;
    c = (c << 6) | (b & 0x3Fu);
    ++i;
  }
  return c;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The code points with the White_Space property (Unicode PropList.txt).
constexpr std::array<std::pair<char32_t, char32_t>, 10> WHITE_SPACE = {{
    {0x0009, 0x000D}, {0x0020, 0x0020}, {0x0085, 0x0085}, {0x00A0, 0x00A0}, {0x1680, 0x1680},
    {0x2000, 0x200A}, {0x2028, 0x2029}, {0x202F, 0x202F}, {0x205F, 0x205F}, {0x3000, 0x3000},
}};

bool is_white_space(char32_t c) {
  for (const auto& [first, last] : WHITE_SPACE) {
    if (c >= first && c <= last) return true;
  }
  return false;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    if (next_code_point(text, i) == INVALID) return false;
  }
  return true;
}

char32_t next_utf8_code_point(std::string_view text, size_t& i) { return next_code_point(text, i); }

std::string unicode_lower(std::string_view utf8) {
  std::u16string text;
  // The one unconditional lower-case mapping to two code points (Unicode
  // SpecialCasing): capital I with dot above to i and a combining dot.
  for (char16_t c : utf8_to_utf16(utf8)) {
    if (c == u'\u0130') {
      text += u"i\u0307";
    } else {
      text += c;
    }
  }
  if (text.empty()) return {};
  // The invariant locale gives the plain Unicode mapping, independent of the
  // user's locale; linguistic casing adds the mappings outside the file
  // system's table (KELVIN SIGN to k, for one).
  constexpr DWORD LOWER = LCMAP_LOWERCASE | LCMAP_LINGUISTIC_CASING;
  const auto* source = reinterpret_cast<const wchar_t*>(text.data());
  const int length = static_cast<int>(text.size());
  const int needed = LCMapStringEx(LOCALE_NAME_INVARIANT, LOWER, source, length, nullptr, 0, nullptr,
                                   nullptr, 0);
  if (needed <= 0) return to_valid_utf8(utf8);
  std::u16string lower(static_cast<size_t>(needed), u'\0');
  LCMapStringEx(LOCALE_NAME_INVARIANT, LOWER, source, length, reinterpret_cast<wchar_t*>(lower.data()),
                needed, nullptr, nullptr, 0);
  return utf16_to_utf8(lower);
}

bool is_blank(std::string_view utf8) {
  for (size_t i = 0; i < utf8.size();) {
    const char32_t c = next_code_point(utf8, i);
    if (c == INVALID || !is_white_space(c)) return false;
  }
  return true;
}

std::string utf16_to_utf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;  // unpaired surrogate
    }
    append_utf8(out, c);
  }
  return out;
}

}  // namespace tv
