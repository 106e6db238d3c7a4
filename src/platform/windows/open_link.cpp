#include "platform/open_link.h"

#include <windows.h>
#include <shellapi.h>

#include <system_error>

#include "common/unicode.h"

namespace tv::platform {

Status open_with_default_handler(const std::string& url) {
  const std::u16string wide = utf8_to_utf16(url);
  // The link is the file ShellExecute opens, never part of a command line.
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = L"open";
  info.lpFile = reinterpret_cast<const wchar_t*>(wide.c_str());
  info.nShow = SW_SHOWNORMAL;
  if (!ShellExecuteExW(&info)) {
    const std::string text = std::system_category().message(static_cast<int>(GetLastError()));
    return error(text.empty() ? std::string("The link could not be opened.") : text);
  }
  return ok_status();
}

}  // namespace tv::platform
