#include "platform/dir_identity.h"

#include <windows.h>

namespace tv::platform {

std::optional<DirIdentity> directory_identity(const std::filesystem::path& dir) {
  // Opening a directory needs backup semantics; no access right is asked for.
  const HANDLE handle = CreateFileW(dir.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool read = GetFileInformationByHandle(handle, &info) != 0;
  CloseHandle(handle);
  // Some network shares give every file the index 0: that identifies nothing,
  // and taking it for one would make a walk skip every directory but the first.
  const uint64_t index = (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  if (!read || index == 0) return std::nullopt;
  return DirIdentity{info.dwVolumeSerialNumber, index};
}

}  // namespace tv::platform
