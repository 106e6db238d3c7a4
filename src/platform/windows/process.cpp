/*
 * Finds the running program's own file path, asking the system again with a buffer that doubles
 * until the whole name fits.
 */
#include "platform/process.h"

#include <windows.h>

#include <string>

namespace tv::platform {

Result<std::filesystem::path> running_executable() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return error("Could not find the program's own path.");
    // A count equal to the buffer size means the name was cut short.
    if (n < buffer.size()) {
      buffer.resize(n);
      return std::filesystem::path(buffer);
    }
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace tv::platform
