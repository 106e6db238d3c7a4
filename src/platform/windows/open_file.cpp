#include "platform/open_file.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "common/path_text.h"

namespace tv::platform {

ReadableFile open_for_reading(const std::filesystem::path& path) {
  ReadableFile out;
  // Not inherited by child processes (no security attributes).
  HANDLE handle = CreateFileW(verbatim_path(path).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return out;
  // Folders are not opened without backup semantics; pipes and devices are not disk files.
  LARGE_INTEGER size{};
  const bool regular = GetFileType(handle) == FILE_TYPE_DISK && GetFileSizeEx(handle, &size) != 0;
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(handle);
    return out;
  }
  out.fd = fd;
  out.regular = regular;
  out.size = regular ? static_cast<uint64_t>(size.QuadPart) : 0;
  return out;
}

}  // namespace tv::platform
