/*
 * Creates a new temporary file with a numbered name in a folder. It tries up to 65535 numbers in
 * turn, starting from one taken from the tick count, until a name is free.
 */
#include "platform/windows/replacement.h"

#include <cwchar>

#include "common/path_text.h"

namespace tv::platform::windows_files {

HANDLE create_replacement(const std::filesystem::path& folder, std::filesystem::path& made) {
  const unsigned start = GetTickCount();
  for (unsigned n = 0; n < 0xFFFF; ++n) {
    // Numbers run from 1 to 0xFFFF and wrap: a start of 0xFFFE gives 0xFFFF, then 1.
    const unsigned number = 1 + (start + n) % 0xFFFF;
    wchar_t name[16] = {};
    swprintf(name, 16, L"tvc%X.tmp", number);
    made = folder / name;
    const HANDLE handle =
        CreateFileW(verbatim_path(made).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) return handle;
    // Taken (also by a folder of that name): the next number; anything else ends it.
    const DWORD why = GetLastError();
    // The error is set again because GetFileAttributesW overwrites it.
    if (why != ERROR_FILE_EXISTS && GetFileAttributesW(verbatim_path(made).c_str()) == INVALID_FILE_ATTRIBUTES) {
      SetLastError(why);
      break;
    }
  }
  return INVALID_HANDLE_VALUE;
}

}  // namespace tv::platform::windows_files
