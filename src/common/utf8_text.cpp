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

std::string path_text(const std::filesystem::path& path) {
#ifdef _WIN32
  return utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(path.native().data()),
                                           path.native().size()));
#else
  return to_valid_utf8(path.native());
#endif
}

}  // namespace tv
