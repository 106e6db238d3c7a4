#pragma once
// Reading config.json, and keeping the bytes of one that cannot be used, so
// that the first save does not destroy the user's folder list for good.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "common/result.h"

namespace tv {

struct ConfigFileText {
  bool missing = false;              // nothing there: the defaults, silently
  std::optional<std::string> bytes;  // reading stops soon past max_bytes: a huge file costs little
  std::string failure;               // why there are no bytes, when the file is there
};

ConfigFileText read_config_file(const std::filesystem::path& file, size_t max_bytes);

// Copies `file` beside itself as "<name>.damaged-<UTC time>" (with "-2", "-3"
// and so on when that name is taken; an existing file is never replaced)
// unless a copy with the same bytes is already there. The copy is written
// under a temporary name and flushed to the disk before it takes its name
// (see copy_to_new_file), so a name of that form always holds a whole copy.
// The copy's path, or the system's reason why none could be kept (also why
// the file could not be reached).
Result<std::filesystem::path> keep_damaged_copy(const std::filesystem::path& file,
                                                std::chrono::system_clock::time_point now);
Result<std::filesystem::path> keep_damaged_copy(const std::filesystem::path& file);

// The one line that tells the user the settings were not loaded and where
// their bytes are.
std::string damaged_config_notice(const std::filesystem::path& file, const std::string& why,
                                  const Result<std::filesystem::path>& copy);

}  // namespace tv
