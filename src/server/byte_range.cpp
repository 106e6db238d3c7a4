/*
 * Parses an HTTP Range header holding one byte range into inclusive start and end offsets, clipped
 * to a file size. The value must be valid UTF-8. Unicode white space is trimmed around the whole
 * value and around each number. The text after "bytes=" is split at its first dash into a suffix
 * length, an open-ended start, or a start and an end.
 */
#include "server/byte_range.h"

#include <algorithm>

#include "common/unicode.h"

namespace tv {

namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// Decodes the code point that starts at `i` of valid UTF-8 text; returns its length.
size_t decode_at(std::string_view s, size_t i, char32_t& c) {
  const auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) {
    c = b;
    return 1;
  }
  // The lead byte gives the length: 0xF0 and up is four bytes, 0xE0 and up three, else two. 0x7F
  // >> n keeps its payload bits: 0xE2 gives n = 3, mask 0x0F and payload 0x2.
  const size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
  c = b & (0x7F >> n);
  for (size_t k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return n;
}

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Trims Unicode white space from both ends of valid UTF-8 text.
std::string_view trim(std::string_view s) {
  while (!s.empty()) {
    char32_t c;
    const size_t n = decode_at(s, 0, c);
    if (!is_white_space(c)) break;
    s.remove_prefix(n);
  }
  while (!s.empty()) {
    size_t start = s.size() - 1;
    while (start > 0 && is_continuation(s[start])) --start;
    char32_t c;
    decode_at(s, start, c);
    if (!is_white_space(c)) break;
    s.remove_suffix(s.size() - start);
  }
  return s;
}

// An optional single "+", then one or more ASCII digits that fit in 64 bits.
std::optional<uint64_t> parse_number(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char ch : s) {
    if (ch < '0' || ch > '9') return std::nullopt;
    const auto digit = static_cast<uint64_t>(ch - '0');
    // Rejects the digit before value * 10 + digit could pass 2^64 - 1.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace

std::optional<ByteRange> parse_range(std::string_view value, uint64_t size) {
  if (size == 0 || !is_valid_utf8(value)) return std::nullopt;
  std::string_view text = trim(value);
  constexpr std::string_view PREFIX = "bytes=";
  if (text.substr(0, PREFIX.size()) != PREFIX) return std::nullopt;
  text.remove_prefix(PREFIX.size());
  const auto dash = text.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const std::string_view first = trim(text.substr(0, dash));
  const std::string_view second = trim(text.substr(dash + 1));

  ByteRange range;
  if (first.empty()) {
    const auto n = parse_number(second);
    if (!n || *n == 0) return std::nullopt;
    // A suffix longer than the file takes the whole file: for size 100, "-30" gives 70-99 and
    // "-500" gives 0-99.
    range.start = *n <= size ? size - *n : 0;
    range.end = size - 1;
  } else {
    const auto start = parse_number(first);
    if (!start) return std::nullopt;
    range.start = *start;
    if (second.empty()) {
      range.end = size - 1;
    } else {
      const auto last = parse_number(second);
      if (!last) return std::nullopt;
      // An end past the file is clipped: for size 100, "10-500" gives 10-99.
      range.end = std::min(*last, size - 1);
    }
  }
  // A second range never gets here, because in "0-1,5-9" the part "1,5-9" is not a number.
  if (range.start >= size || range.end < range.start) return std::nullopt;
  return range;
}

}  // namespace tv
