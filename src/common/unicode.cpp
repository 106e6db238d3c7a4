#include "common/unicode.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace tv {

bool is_valid_utf8(std::string_view text) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  int32_t i = 0;
  while (i < length) {
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (c < 0) return false;
  }
  return true;
}

namespace {

// Calls visit(sequence, code point) for each UTF-8 sequence of `bytes` in
// turn; the code point is negative for an ill-formed one.
template <class Visit>
void for_each_sequence(std::string_view bytes, Visit&& visit) {
  const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
  const auto length = static_cast<int32_t>(bytes.size());
  int32_t i = 0;
  while (i < length) {
    const int32_t start = i;
    UChar32 c;
    U8_NEXT(s, i, length, c);
    visit(bytes.substr(static_cast<size_t>(start), static_cast<size_t>(i - start)), c);
  }
}

}  // namespace

std::string to_valid_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for_each_sequence(bytes, [&](std::string_view sequence, UChar32 c) {
    if (c < 0) out += "\xEF\xBF\xBD";
    else out += sequence;
  });
  return out;
}

std::string keep_code_points(std::string_view bytes, bool (*keep)(char32_t)) {
  std::string out;
  out.reserve(bytes.size());
  for_each_sequence(bytes, [&](std::string_view sequence, UChar32 c) {
    if (c >= 0 && keep(static_cast<char32_t>(c))) out += sequence;
  });
  return out;
}

std::string unicode_lower(std::string_view utf8) {
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(
      icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
  // The root locale gives the plain Unicode mapping, independent of the user's locale.
  text.toLower(icu::Locale::getRoot());
  std::string out;
  text.toUTF8String(out);
  return out;
}

bool is_blank(std::string_view utf8) {
  const auto* s = reinterpret_cast<const uint8_t*>(utf8.data());
  const auto length = static_cast<int32_t>(utf8.size());
  int32_t i = 0;
  while (i < length) {
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (c < 0 || !u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) return false;
  }
  return true;
}

std::string utf16_to_utf8(std::u16string_view text) {
  icu::UnicodeString s(reinterpret_cast<const UChar*>(text.data()),
                       static_cast<int32_t>(text.size()));
  std::string out;
  s.toUTF8String(out);  // unpaired surrogates become U+FFFD
  return out;
}

}  // namespace tv
