// The percent codec of media paths and the media type lookup.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/unicode.h"
#include "fuzz_check.h"
#include "server/media.h"
#include "server/percent_codec.h"

namespace {

bool is_unreserved(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

bool is_upper_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  // Decoding: never longer than its input, and text without a "%" comes back as it is.
  const std::string decoded = tv::percent_decode_path(text);
  FUZZ_CHECK(decoded.size() <= text.size());
  if (text.find('%') == std::string_view::npos) FUZZ_CHECK(decoded == text);

  // Encoding: only unreserved characters and %XX, and decoding gives the text back
  // whenever that text is valid UTF-8 (file names always are, once read).
  const tv::EncodedPath encoded = tv::percent_encode_path(text);
  FUZZ_CHECK(encoded.changed == (encoded.text != text));
  for (size_t i = 0; i < encoded.text.size(); ++i) {
    const char c = encoded.text[i];
    if (c == '%') {
      FUZZ_CHECK(i + 2 < encoded.text.size() && is_upper_hex(encoded.text[i + 1]) &&
                 is_upper_hex(encoded.text[i + 2]));
      i += 2;
    } else {
      FUZZ_CHECK(is_unreserved(c));
    }
  }
  if (tv::is_valid_utf8(text)) FUZZ_CHECK(tv::percent_decode_path(encoded.text) == text);
  std::string appended = "x";
  tv::append_percent_encoded(appended, text);
  FUZZ_CHECK(appended == "x" + encoded.text);

  const std::string_view type = tv::media_type_for(text);
  FUZZ_CHECK(type.find('/') != std::string_view::npos);
  return 0;
}
