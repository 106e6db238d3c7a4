#include "server/percent_codec.h"

namespace tv {

namespace {

bool is_unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

void append_percent_encoded(std::string& out, std::string_view text) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (is_unreserved(c)) {
      out.push_back(ch);
    } else {
      const char escaped[3] = {'%', HEX[c >> 4], HEX[c & 0xF]};
      out.append(escaped, 3);
    }
  }
}

EncodedPath percent_encode_path(std::string_view text) {
  EncodedPath out;
  out.text.reserve(text.size());
  append_percent_encoded(out.text, text);
  out.changed = out.text.size() != text.size();
  return out;
}

std::string percent_decode_path(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c != '%') {
      out.push_back(c);
      ++i;
      continue;
    }
    if (text.size() - i < 3) {
      // Fewer than two characters after "%": copied as they are.
      out.append(text.substr(i));
      break;
    }
    const int high = hex_value(text[i + 1]);
    if (high < 0) {
      out.push_back('%');
      ++i;
      continue;
    }
    const int low = hex_value(text[i + 2]);
    if (low < 0) {
      out.push_back('%');
      out.push_back(text[i + 1]);
      i += 2;
      continue;
    }
    out.push_back(static_cast<char>(high * 16 + low));
    i += 3;
  }
  return out;
}

}  // namespace tv
