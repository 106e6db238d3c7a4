#pragma once
// The system's description of an error as UTF-8 text. The Windows toolchain's
// standard library spells system errors (std::system_category, and the
// file-system errors built on it) in the ANSI code page, which is no UTF-8:
// every message shown to the user goes through these instead.
#include <exception>
#include <string>
#include <string_view>
#include <system_error>

namespace tv {

#ifdef _WIN32
// The system's text for a Windows error code (GetLastError, a registry or
// Winsock code, an HRESULT) in the user's language, tidied as below with
// `file` (UTF-8) for its insert; "Windows error N" when the system has none.
std::string windows_error_text(unsigned long code, std::string_view file = {});
#endif

// A system text made to follow a colon in a sentence of ours: line breaks and
// the closing full stop ("." or the ideographic "。", "．") dropped; an insert
// ("%1", "%2!s!") becomes `file` when it is the first and a file is named,
// otherwise "…"; "%%" becomes "%".
std::string tidy_system_text(std::string_view text, std::string_view file);

// The text of an error code: a system error (a Windows code on Windows, errno
// elsewhere) as the system words it, any other by its category.
std::string error_code_text(const std::error_code& code);

// What an exception says, for a message: a system or file-system error with
// its code's text as above (and the paths it names), anything else as valid UTF-8.
std::string exception_text(const std::exception& e);

}  // namespace tv
