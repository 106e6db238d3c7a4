#pragma once
// Percent-encoding of the path part of media URLs.
#include <string>
#include <string_view>

namespace tv {

struct EncodedPath {
  std::string text;
  bool changed = false;  // false when nothing needed encoding: text is the input itself
};

// Keeps ASCII letters, digits and "-._~"; every other byte, "/" too, becomes %XX (upper-case hex).
EncodedPath percent_encode_path(std::string_view text);

// The same encoding appended to `out`.
void append_percent_encoded(std::string& out, std::string_view text);

// Decodes %XX sequences; a "%" not followed by two hex digits stays as it is.
// The bytes that come back need not be valid UTF-8: the caller checks.
std::string percent_decode_path(std::string_view text);

}  // namespace tv
