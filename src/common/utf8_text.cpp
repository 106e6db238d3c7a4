// The UTF-8 filters that both systems share above their decoders.
#include "common/unicode.h"
#include "common/utf8_decode.h"

namespace tv {

namespace {

// Calls visit(sequence, code point) for each sequence of `bytes` in turn.
template <class Visit>
void for_each_sequence(std::string_view bytes, Visit&& visit) {
  for (size_t i = 0; i < bytes.size();) {
    const size_t start = i;
    const char32_t c = next_utf8_code_point(bytes, i);
    visit(bytes.substr(start, i - start), c);
  }
}

}  // namespace

std::string to_valid_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for_each_sequence(bytes, [&](std::string_view sequence, char32_t c) {
    if (c == INVALID_UTF8) out += "\xEF\xBF\xBD";
    else out += sequence;
  });
  return out;
}

std::string keep_code_points(std::string_view bytes, bool (*keep)(char32_t)) {
  std::string out;
  out.reserve(bytes.size());
  for_each_sequence(bytes, [&](std::string_view sequence, char32_t c) {
    if (c != INVALID_UTF8 && keep(c)) out += sequence;
  });
  return out;
}

std::optional<std::string> utf16_to_exact_utf8(std::u16string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      return std::nullopt;
    }
  }
  return utf16_to_utf8(text);
}

std::u16string utf8_to_utf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    char32_t c = next_utf8_code_point(text, i);
    if (c == INVALID_UTF8) c = 0xFFFD;
    if (c >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

}  // namespace tv
