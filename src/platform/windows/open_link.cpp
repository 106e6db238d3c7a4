#include "platform/open_link.h"

#include <windows.h>
#include <shellapi.h>

#include "common/system_error_text.h"
#include "common/windows/wide_text.h"

namespace tv::platform {

Status open_with_default_handler(const std::string& url) {
  const std::wstring wide = utf8_to_wide(url);
  // The link is the file ShellExecute opens, never part of a command line.
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = L"open";
  info.lpFile = wide.c_str();
  info.nShow = SW_SHOWNORMAL;
  if (!ShellExecuteExW(&info)) return error(windows_error_text(GetLastError()));
  return ok_status();
}

}  // namespace tv::platform
