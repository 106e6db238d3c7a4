#pragma once
// Windows keeps a running executable's file open: it cannot be overwritten or
// deleted, but it can be renamed. An update therefore moves the running file
// aside, puts the new one in its place, and the next start removes what was
// moved aside.
#include <chrono>
#include <filesystem>
#include <string>

#include "common/result.h"

namespace tv {

// Moves `target` aside (".<name>.old-<n>" in its folder) and renames
// `replacement` (same folder) to `target`. On failure the target is back in place.
Status replace_running_executable(const std::filesystem::path& target,
                                  const std::filesystem::path& replacement);

// An update of `target` to `version`: replace_running_executable, then, when
// the user's list of installed programs has the entry `install_entry` (UTF-8;
// empty = none) and it names the target's folder, its version (as
// plain_version gives it, the installer's form) and size (the folder's files,
// without the updater's leftovers) are updated. The entry is bookkeeping:
// failing to update it does not fail the update.
Status install_update(const std::filesystem::path& target, const std::filesystem::path& replacement,
                      const std::string& version, const std::string& install_entry);

// Removes the files that earlier updates moved aside from `target`; files
// still in use stay for a later start.
void remove_replaced_executables(const std::filesystem::path& target);

// The same once the process `previous` (the one that restarted this one
// after an update) has ended, waiting for it at most `wait`.
void remove_replaced_executables_after(const std::filesystem::path& target, unsigned long previous,
                                       std::chrono::milliseconds wait);

}  // namespace tv
