#include "platform/file_copy.h"

#include <windows.h>

#include <array>
#include <string>
#include <utility>

#include "common/path_text.h"
#include "common/system_error_text.h"
#include "platform/windows/replacement.h"

namespace tv::platform {

namespace {

// The reason for a system error code, taken before a later call changes it.
Error reason(DWORD code) { return error(windows_error_text(code)); }

// Closes on every way out.
struct Handle {
  HANDLE handle = INVALID_HANDLE_VALUE;
  ~Handle() {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
};

// Reads `in` to its end into `out`; 0, or the error code of the first failure.
DWORD copy_bytes(HANDLE in, HANDLE out) {
  std::array<char, 1 << 16> chunk{};
  while (true) {
    DWORD got = 0;
    if (!ReadFile(in, chunk.data(), static_cast<DWORD>(chunk.size()), &got, nullptr)) return GetLastError();
    if (got == 0) return 0;
    for (DWORD done = 0; done < got;) {
      DWORD written = 0;
      if (!WriteFile(out, chunk.data() + done, got - done, &written, nullptr)) return GetLastError();
      if (written == 0) return ERROR_DISK_FULL;  // no progress: the only cause a file gives
      done += written;
    }
  }
}

}  // namespace

Result<bool> copy_to_new_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  Handle in{CreateFileW(verbatim_path(from).c_str(), GENERIC_READ,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)};
  if (in.handle == INVALID_HANDLE_VALUE) return reason(GetLastError());
  // A name already taken needs no copy.
  const std::filesystem::path written_to = verbatim_path(to);
  if (GetFileAttributesW(written_to.c_str()) != INVALID_FILE_ATTRIBUTES) return false;
  std::filesystem::path temp;
  Handle out{windows_files::create_replacement(to.parent_path().empty() ? L"." : to.parent_path(), temp)};
  if (out.handle == INVALID_HANDLE_VALUE) return reason(GetLastError());
  DWORD failure = copy_bytes(in.handle, out.handle);
  // The folder's entry is written with the file's metadata on NTFS: no folder flush exists.
  if (failure == 0 && !FlushFileBuffers(out.handle)) failure = GetLastError();
  const HANDLE written = std::exchange(out.handle, INVALID_HANDLE_VALUE);
  if (!CloseHandle(written) && failure == 0) failure = GetLastError();
  // Without MOVEFILE_REPLACE_EXISTING a file of that name is never replaced.
  if (failure == 0 && !MoveFileExW(verbatim_path(temp).c_str(), written_to.c_str(), MOVEFILE_WRITE_THROUGH))
    failure = GetLastError();
  if (failure == 0) return true;
  DeleteFileW(verbatim_path(temp).c_str());  // what a copy that failed half-way wrote is no copy
  if (failure == ERROR_ALREADY_EXISTS || failure == ERROR_FILE_EXISTS) return false;
  return reason(failure);
}

Status flush_to_disk(const std::filesystem::path& file) {
  // FlushFileBuffers needs a handle that may write; nothing is written through it.
  Handle handle{CreateFileW(verbatim_path(file).c_str(), GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)};
  if (handle.handle == INVALID_HANDLE_VALUE || !FlushFileBuffers(handle.handle)) return reason(GetLastError());
  return ok_status();
}

Status move_into_place(const std::filesystem::path& written, const std::filesystem::path& target) {
  if (Status flushed = flush_to_disk(written); !flushed) return flushed;
  if (!MoveFileExW(verbatim_path(written).c_str(), verbatim_path(target).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return reason(GetLastError());
  return ok_status();
}

}  // namespace tv::platform
