#include "common/system_error_text.h"

#include <filesystem>

#include "common/path_text.h"
#include "common/unicode.h"

namespace tv {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string tidy_system_text(std::string_view text, std::string_view file) {
  // The end first, so that a file name ending in a dot keeps it.
  const auto trim_space = [&] {
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ' || text.back() == '\t'))
      text.remove_suffix(1);
  };
  trim_space();
  for (const std::string_view stop : {".", "\u3002", "\uFF0E"}) {
    if (text.ends_with(stop)) {
      text.remove_suffix(stop.size());
      break;
    }
  }
  trim_space();
  std::string out;
  for (size_t i = 0; i < text.size();) {
    size_t end = i + 1;
    while (end < text.size() && is_digit(text[end])) ++end;
    if (text[i] != '%' || i + 1 == text.size()) {
      out += text[i++];
    } else if (text[i + 1] == '%') {
      out += '%';
      i += 2;
    } else if (end == i + 1) {
      out += text[i++];
    } else {
      const bool first = text.substr(i + 1, end - i - 1) == "1";
      // A printf-style format after the number ("%1!s!") belongs to the insert.
      if (end < text.size() && text[end] == '!') {
        const size_t close = text.find('!', end + 1);
        if (close != std::string_view::npos) end = close + 1;
      }
      out += first && !file.empty() ? file : std::string_view("\u2026");
      i = end;
    }
  }
  return out;
}

std::string error_code_text(const std::error_code& code) {
#ifdef _WIN32
  if (code.category() == std::system_category()) return windows_error_text(static_cast<unsigned long>(code.value()));
#endif
  return to_valid_utf8(code.message());
}

std::string exception_text(const std::exception& e) {
  if (const auto* failure = dynamic_cast<const std::filesystem::filesystem_error*>(&e)) {
    // Its what() spells the paths in the ANSI code page too: rebuilt from the parts.
    std::string text = error_code_text(failure->code());
    if (!failure->path1().empty()) text += ": " + path_text(failure->path1());
    if (!failure->path2().empty()) text += ", " + path_text(failure->path2());
    return text;
  }
  if (const auto* failure = dynamic_cast<const std::system_error*>(&e)) {
    // what() is the thrower's words, ": ", then the library's text of the code.
    const std::string what = failure->what();
    const std::string library_text = failure->code().message();
    std::string words;
    if (what.size() > library_text.size() && what.ends_with(library_text))
      words = to_valid_utf8(what.substr(0, what.size() - library_text.size()));
    return words + error_code_text(failure->code());
  }
  return to_valid_utf8(e.what());
}

}  // namespace tv
