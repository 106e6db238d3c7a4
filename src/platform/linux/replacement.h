#pragma once
// The temporary file a whole new file is written to before it takes its
// name, shared by the settings saves and the copies kept beside them.
#include <filesystem>
#include <string>
#include <string_view>

namespace tv::platform::linux_files {

// A new file "." + `name` + ".XXXXXX" (six letters or digits) in `folder`,
// open for writing, its path in `made`; -1 with errno when none can be made.
int create_replacement(const std::filesystem::path& folder, const std::filesystem::path& name, std::string& made);

// True for a name create_replacement gives for `name`.
bool is_replacement_name(std::string_view entry, const std::filesystem::path& name);

// fsync of the folder holding `file`, so that its entry is on the disk too; 0 or the errno.
int flush_folder_of(const std::filesystem::path& file);

}  // namespace tv::platform::linux_files
