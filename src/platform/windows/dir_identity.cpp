#include "platform/dir_identity.h"

#include <windows.h>

#include <cstring>

#include "common/path_text.h"

namespace tv::platform {
namespace {

// Some network shares give every file the id 0: that identifies nothing, and
// taking it for one would make a walk skip every directory but the first.
bool identifies(const DirIdentity& id) { return id.file != 0 || id.file_high != 0; }

// The 128-bit file id: on ReFS the 64-bit index of two files can be equal.
// Volumes and systems without it (FAT, Windows 7) answer an error.
std::optional<DirIdentity> file_id_128(HANDLE handle) {
  FILE_ID_INFO info{};
  if (!GetFileInformationByHandleEx(handle, FileIdInfo, &info, sizeof info)) return std::nullopt;
  DirIdentity id{info.VolumeSerialNumber, 0, 0};
  static_assert(sizeof info.FileId.Identifier == 2 * sizeof(uint64_t));
  std::memcpy(&id.file, info.FileId.Identifier, sizeof id.file);
  std::memcpy(&id.file_high, info.FileId.Identifier + sizeof id.file, sizeof id.file_high);
  return id;
}

std::optional<DirIdentity> file_index_64(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle, &info)) return std::nullopt;
  return DirIdentity{info.dwVolumeSerialNumber, (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow, 0};
}

}  // namespace

std::optional<DirIdentity> entry_identity(const std::filesystem::path& path) {
  // Opening a directory needs backup semantics; no access right is asked for.
  const HANDLE handle = CreateFileW(verbatim_path(path).c_str(), 0,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  std::optional<DirIdentity> id = file_id_128(handle);
  if (!id || !identifies(*id)) id = file_index_64(handle);
  CloseHandle(handle);
  if (!id || !identifies(*id)) return std::nullopt;
  return id;
}

}  // namespace tv::platform
