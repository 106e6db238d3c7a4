#pragma once
// Start at login on Windows: a value under the current user's Run key whose
// data starts the executable with no arguments.
#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.h"

namespace tv::shell {

// HKEY_CURRENT_USER\<kRunKey>
inline constexpr const wchar_t* kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// The value's data: the quoted path and nothing else.
std::wstring run_value_command(const std::filesystem::path& exe);

Result<bool> run_value_present(std::wstring_view name);
Status run_value_set(std::wstring_view name, const std::filesystem::path& exe);
// Removing a value that is not there succeeds.
Status run_value_remove(std::wstring_view name);

}  // namespace tv::shell
