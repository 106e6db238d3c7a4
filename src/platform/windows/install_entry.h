#pragma once
// The entry the installer writes in the user's list of installed programs
// (HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\<name>). A
// self-update replaces the executable behind the installer's back; the entry
// then has to follow, or the list shows the old version.
#include <cstdint>
#include <filesystem>
#include <string>

#include "common/result.h"

namespace tv::platform {

struct InstalledCopy {
  std::string version;    // DisplayVersion
  uint32_t size_kib = 0;  // EstimatedSize, in KiB as the installer writes it
};

// When the entry `name` (UTF-8) exists and its InstallLocation is `folder` (the same
// folder, however spelled), writes `copy` into it and answers true. Answers
// false and changes nothing when there is no such entry or it names another
// folder (another copy of the program owns it).
Result<bool> update_install_entry(const std::string& name, const std::filesystem::path& folder,
                                  const InstalledCopy& copy);

}  // namespace tv::platform
