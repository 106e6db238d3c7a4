#include "common/system_error_text.h"

#include <filesystem>

#include "common/path_text.h"
#include "common/unicode.h"

namespace tv {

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
