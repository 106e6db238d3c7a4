#include "platform/file_read.h"

#include <windows.h>

#include <array>

#include "common/path_text.h"
#include "common/system_error_text.h"

namespace tv::platform {

namespace {

struct Handle {
  HANDLE handle = INVALID_HANDLE_VALUE;
  ~Handle() {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
};

// The codes the C runtime's stat takes for "no such file".
bool means_missing(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
      return true;
    default:
      return false;
  }
}

uint64_t size_of(DWORD high, DWORD low) { return (uint64_t{high} << 32) | low; }

FileStatus failed_query(DWORD code) {
  if (means_missing(code)) return {FileStatus::Kind::missing, 0, {}};
  return {FileStatus::Kind::unknown, 0, windows_error_text(code)};
}

}  // namespace

FileStatus file_status(const std::filesystem::path& path) {
  const std::filesystem::path verbatim = verbatim_path(path);
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(verbatim.c_str(), GetFileExInfoStandard, &data)) return failed_query(GetLastError());
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return {FileStatus::Kind::other, 0, {}};
    return {FileStatus::Kind::regular, size_of(data.nFileSizeHigh, data.nFileSizeLow), {}};
  }
  // A link: what it leads to, through a handle that asks for no access
  // (so no program's sharing refuses it).
  Handle target{CreateFileW(verbatim.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)};
  if (target.handle == INVALID_HANDLE_VALUE) return failed_query(GetLastError());
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(target.handle, &info)) return failed_query(GetLastError());
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return {FileStatus::Kind::other, 0, {}};
  return {FileStatus::Kind::regular, size_of(info.nFileSizeHigh, info.nFileSizeLow), {}};
}

bool names_nothing(const std::filesystem::path& path) {
  // The attributes of a link are its own: it is not followed.
  return GetFileAttributesW(verbatim_path(path).c_str()) == INVALID_FILE_ATTRIBUTES && means_missing(GetLastError());
}

FileBytes read_small_file(const std::filesystem::path& file, size_t max_bytes) {
  const FileStatus status = file_status(file);
  if (status.kind == FileStatus::Kind::missing) return {FileBytes::Outcome::missing, {}, {}};
  if (status.kind == FileStatus::Kind::unknown) return {FileBytes::Outcome::not_queried, {}, status.reason};
  if (status.kind != FileStatus::Kind::regular) return {FileBytes::Outcome::not_regular, {}, {}};
  Handle in{CreateFileW(verbatim_path(file).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)};
  if (in.handle == INVALID_HANDLE_VALUE) return {FileBytes::Outcome::not_opened, {}, windows_error_text(GetLastError())};
  if (GetFileType(in.handle) != FILE_TYPE_DISK) return {FileBytes::Outcome::not_regular, {}, {}};
  FileBytes read{FileBytes::Outcome::read, {}, {}};
  std::array<char, 1 << 16> chunk{};
  while (read.bytes.size() <= max_bytes) {
    DWORD got = 0;
    if (!ReadFile(in.handle, chunk.data(), static_cast<DWORD>(chunk.size()), &got, nullptr))
      return {FileBytes::Outcome::not_read, {}, windows_error_text(GetLastError())};
    if (got == 0) break;
    read.bytes.append(chunk.data(), got);
  }
  return read;
}

}  // namespace tv::platform
