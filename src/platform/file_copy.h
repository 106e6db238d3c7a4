#pragma once
// Copies that must survive a crash or a power loss once made.
#include <filesystem>

#include "common/result.h"

namespace tv::platform {

// Copies `from` into a new file `to`, never replacing a file already there,
// then flushes the copy to the disk (on Linux its folder's entry too). True
// when the copy is made, false when `to` already exists; otherwise the
// system's reason for the first step that failed ("No space left on device"),
// and nothing is left at `to`.
Result<bool> copy_to_new_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Flushes a file written earlier (and on Linux its folder's entry) to the disk.
Status flush_to_disk(const std::filesystem::path& file);

// Puts a file written earlier in place of `target` (same folder or at least
// the same file system): its bytes go to the disk first, then one rename
// replaces `target`, so after a crash `target` holds its old bytes or all of
// the new ones. The system's reason for the step that failed.
Status move_into_place(const std::filesystem::path& written, const std::filesystem::path& target);

}  // namespace tv::platform
