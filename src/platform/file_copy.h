#pragma once
// Copies that must survive a crash or a power loss once made.
#include <filesystem>

#include "common/result.h"

namespace tv::platform {

// Copies `from` into a new file `to` beside it, never replacing a file
// already there. The bytes are written under the temporary name that
// replace_file_atomically gives a new `from` (so remove_stale_replacements of
// `from` finds one that a kill left), flushed to the disk, and only then
// take the name `to`: a crash leaves at `to` nothing or the whole copy. True
// when the copy is made, false when `to` already exists; otherwise the
// system's reason for the first step that failed ("No space left on device"),
// and nothing is left at `to` nor under the temporary name.
Result<bool> copy_to_new_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Flushes a file written earlier (and on Linux its folder's entry) to the disk.
Status flush_to_disk(const std::filesystem::path& file);

// Puts a file written earlier in place of `target` (same folder or at least
// the same file system): its bytes go to the disk first, then one rename
// replaces `target`, so after a crash `target` holds its old bytes or all of
// the new ones. The system's reason for the step that failed. Once renamed
// the file is in place and the move counts as made, as every replacement of
// a file does: a folder that then cannot be flushed is no failure.
Status move_into_place(const std::filesystem::path& written, const std::filesystem::path& target);

}  // namespace tv::platform
