#include "shell/win32/run_key.h"

#include <windows.h>

#include "common/system_error_text.h"

namespace tv::shell {

std::wstring run_value_command(const std::filesystem::path& exe) {
  // Windows paths cannot hold '"', so quoting needs no escapes.
  return L"\"" + exe.wstring() + L"\"";
}

Result<bool> run_value_present(std::wstring_view name) {
  const std::wstring value(name);
  const LSTATUS rc =
      RegGetValueW(HKEY_CURRENT_USER, kRunKey, value.c_str(), RRF_RT_ANY, nullptr, nullptr, nullptr);
  if (rc == ERROR_SUCCESS) return true;
  if (rc == ERROR_FILE_NOT_FOUND || rc == ERROR_PATH_NOT_FOUND) return false;
  return error("Could not read the start-at-login entry: " + windows_error_text(static_cast<DWORD>(rc)));
}

Status run_value_set(std::wstring_view name, const std::filesystem::path& exe) {
  HKEY key = nullptr;
  LSTATUS rc = RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                               &key, nullptr);
  if (rc != ERROR_SUCCESS)
    return error("Could not open the Run key: " + windows_error_text(static_cast<DWORD>(rc)));
  const std::wstring value(name);
  const std::wstring data = run_value_command(exe);
  rc = RegSetValueExW(key, value.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                      static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS)
    return error("Could not write the start-at-login entry: " + windows_error_text(static_cast<DWORD>(rc)));
  return ok_status();
}

Status run_value_remove(std::wstring_view name) {
  HKEY key = nullptr;
  LSTATUS rc = RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_SET_VALUE, &key);
  if (rc == ERROR_FILE_NOT_FOUND) return ok_status();
  if (rc != ERROR_SUCCESS)
    return error("Could not open the Run key: " + windows_error_text(static_cast<DWORD>(rc)));
  const std::wstring value(name);
  rc = RegDeleteValueW(key, value.c_str());
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND)
    return error("Could not remove the start-at-login entry: " + windows_error_text(static_cast<DWORD>(rc)));
  return ok_status();
}

}  // namespace tv::shell
