#pragma once
// The temporary file a whole new file is written to before it takes its
// name, shared by the settings saves and the copies kept beside them.
#include <windows.h>

#include <filesystem>

namespace tv::platform::windows_files {

// A new file "tvc" + one to four hexadecimal digits + ".tmp" in `folder`,
// open for writing, the names GetTempFileNameW would give; made here because
// that call refuses a folder path longer than MAX_PATH - 14 and, under Wine,
// names a file it could not create. INVALID_HANDLE_VALUE with the last error
// set when none can be made.
HANDLE create_replacement(const std::filesystem::path& folder, std::filesystem::path& made);

}  // namespace tv::platform::windows_files
