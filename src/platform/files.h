#pragma once
// Replacing a small file so that a crash never leaves it empty or partial.
#include <filesystem>
#include <string_view>

#include "common/result.h"

namespace tv::platform {

// True when `file` exists and may not be written: it carries no write
// permission at all (read-only for everyone, root included; on Windows the
// read-only attribute), or the current user may not write it.
bool is_read_only_file(const std::filesystem::path& file);

// Makes `folder` and every missing folder above it (on Windows through the
// verbatim form, so a long path or a name Win32 would trim is made as
// written). The system's reason when it could not be made.
Status create_folders(const std::filesystem::path& folder);

// Deletes the file `file` names (a link itself, never a folder), on Windows
// through the verbatim form. The system's reason when it could not.
Status remove_file(const std::filesystem::path& file);

// Writes `bytes` to a new temporary file beside `file`, flushes it to the disk
// and renames it over `file`, so that readers see either the old or the new
// content. A `file` that is a symbolic link has its target replaced.
// On failure `file` is unchanged and the temporary file is gone; that
// includes a folder where no temporary file can be made (one the user may
// not write, a disk without a free inode), where `file` is never rewritten
// in place. The error names the step that failed and the system's reason.
// Once renamed the file is in place: a folder that then cannot be flushed is
// no failure (as in move_into_place).
Status replace_file_atomically(const std::filesystem::path& file, std::string_view bytes);

// Deletes the temporary files that an interrupted replace_file_atomically of
// `file` left behind: regular files named exactly as it names them, last
// written more than a minute ago (younger ones may belong to a save running
// in another copy of the program). Nothing else is touched; failures are
// ignored.
void remove_stale_replacements(const std::filesystem::path& file);

}  // namespace tv::platform
