#pragma once
// Start at login on Linux desktops: an XDG autostart entry that starts the
// executable with no arguments.
#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.h"

namespace tv::shell {

// <config root>/autostart/<identifier>.desktop
Result<std::filesystem::path> autostart_entry_path(std::string_view identifier);

// The entry's text; the executable path is quoted for the Exec key.
std::string autostart_entry_text(std::string_view app_name, const std::filesystem::path& exe);

// The Exec value for one program path with no arguments.
std::string desktop_exec_quote(std::string_view path);

Result<bool> autostart_is_enabled(const std::filesystem::path& entry);
Status autostart_enable(const std::filesystem::path& entry, std::string_view app_name,
                        const std::filesystem::path& exe);
Status autostart_disable(const std::filesystem::path& entry);

}  // namespace tv::shell
