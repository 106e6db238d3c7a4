/*
 * Finds the user's roaming application-data folder through the shell's known-folder lookup, copies
 * it into a path, then frees the shell's string.
 */
#include "platform/paths.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

namespace tv::platform {

Result<std::filesystem::path> user_config_root() {
  PWSTR folder = nullptr;
  const HRESULT result = SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DEFAULT, nullptr, &folder);
  if (FAILED(result) || folder == nullptr) {
    // Freed on failure too, since the call can still hand back memory; CoTaskMemFree takes null.
    CoTaskMemFree(folder);
    return error("The roaming application-data folder cannot be found.");
  }
  std::filesystem::path path(folder);
  CoTaskMemFree(folder);
  return path;
}

}  // namespace tv::platform
