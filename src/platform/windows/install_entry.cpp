/*
 * Updates the version and size in the user's uninstall entry, only when its InstallLocation is the
 * same folder as `folder`, judged by directory_identity.
 */
#include "platform/windows/install_entry.h"

#include <windows.h>

#include "common/system_error_text.h"
#include "common/windows/wide_text.h"
#include "platform/dir_identity.h"

namespace tv::platform {
namespace {

constexpr const wchar_t* kUninstallRoot = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

// The entry's InstallLocation, empty when it has none.
std::wstring install_location(HKEY key) {
  DWORD bytes = 0;
  // The first call only asks for the size in bytes, NUL included; less than one wchar_t means the
  // value holds no text.
  if (RegGetValueW(key, nullptr, L"InstallLocation", RRF_RT_REG_SZ, nullptr, nullptr, &bytes) !=
          ERROR_SUCCESS ||
      bytes < sizeof(wchar_t))
    return {};
  std::wstring text(bytes / sizeof(wchar_t), L'\0');
  if (RegGetValueW(key, nullptr, L"InstallLocation", RRF_RT_REG_SZ, nullptr, text.data(), &bytes) !=
      ERROR_SUCCESS)
    return {};
  // Drops the terminating NUL counted in the byte size, and anything after an earlier NUL.
  text.resize(wcsnlen(text.c_str(), text.size()));
  return text;
}

}  // namespace

Result<bool> update_install_entry(const std::string& name, const std::filesystem::path& folder,
                                  const InstalledCopy& copy) {
  const std::wstring key_path = kUninstallRoot + utf8_to_wide(name);
  HKEY key = nullptr;
  LSTATUS rc = RegOpenKeyExW(HKEY_CURRENT_USER, key_path.c_str(), 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key);
  // A missing entry is not an error; there is simply nothing to update.
  if (rc == ERROR_FILE_NOT_FOUND) return false;
  if (rc != ERROR_SUCCESS)
    return error("cannot open the list entry of installed programs: " +
                 windows_error_text(static_cast<unsigned long>(rc)));
  // The same folder by identity: the installer may have written another
  // spelling (case, a trailing separator, a short name).
  const std::wstring location = install_location(key);
  const auto named = location.empty() ? std::nullopt : directory_identity(std::filesystem::path(location));
  const auto ours = directory_identity(folder);
  // A folder that cannot be identified, on either side, leaves the entry unchanged, just as a
  // different folder would.
  if (!named || !ours || !(*named == *ours)) {
    RegCloseKey(key);
    return false;
  }
  const std::wstring version = utf8_to_wide(copy.version);
  const DWORD size = copy.size_kib;
  rc = RegSetValueExW(key, L"DisplayVersion", 0, REG_SZ, reinterpret_cast<const BYTE*>(version.c_str()),
                      static_cast<DWORD>((version.size() + 1) * sizeof(wchar_t)));
  // EstimatedSize is written only after DisplayVersion succeeds, and the key is closed before
  // either failure is reported.
  if (rc == ERROR_SUCCESS)
    rc = RegSetValueExW(key, L"EstimatedSize", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&size), sizeof(size));
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS)
    return error("cannot update the list entry of installed programs: " +
                 windows_error_text(static_cast<unsigned long>(rc)));
  return true;
}

}  // namespace tv::platform
