#include "platform/file_read.h"

#include <windows.h>

#include <array>
#include <string>
#include <string_view>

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

// The drive or share that a verbatim path is on, with its closing
// separator: "\\?\D:\", "\\?\UNC\server\share\"; empty when there is none.
std::wstring volume_root(std::wstring_view verbatim) {
  constexpr std::wstring_view VERBATIM = L"\\\\?\\";
  constexpr std::wstring_view UNC = L"\\\\?\\UNC\\";
  if (!verbatim.starts_with(VERBATIM)) return {};
  // After "\\?\UNC\" the server and the share; after "\\?\" one name (a drive, a volume).
  size_t at = verbatim.starts_with(UNC) ? UNC.size() : VERBATIM.size();
  for (int names = verbatim.starts_with(UNC) ? 2 : 1; names > 0; --names) {
    at = verbatim.find(L'\\', at);
    if (at == std::wstring_view::npos) return {};
    ++at;
  }
  return std::wstring(verbatim.substr(0, at));
}

// Only "no such file or folder" is missing, and only where the drive or
// share answers: one not connected yet, or whose server does not answer,
// says "path not found" too (under Wine even "file not found"), or another
// code (no network path, no such share, no such drive, not ready), while
// the file may well be there.
bool means_missing(const std::filesystem::path& verbatim, DWORD code) {
  if (code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND) return false;
  const std::wstring root = volume_root(verbatim.native());
  if (root.empty()) return false;
  const DWORD attributes = GetFileAttributesW(root.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

uint64_t size_of(DWORD high, DWORD low) { return (uint64_t{high} << 32) | low; }

FileStatus failed_query(const std::filesystem::path& verbatim, DWORD code) {
  if (means_missing(verbatim, code)) return {FileStatus::Kind::missing, 0, {}};
  return {FileStatus::Kind::unknown, 0, windows_error_text(code)};
}

}  // namespace

FileStatus file_status(const std::filesystem::path& path) {
  const std::filesystem::path verbatim = verbatim_path(path);
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(verbatim.c_str(), GetFileExInfoStandard, &data)) return failed_query(verbatim, GetLastError());
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return {FileStatus::Kind::other, 0, {}};
    return {FileStatus::Kind::regular, size_of(data.nFileSizeHigh, data.nFileSizeLow), {}};
  }
  // A link: what it leads to, through a handle that asks for no access
  // (so no program's sharing refuses it).
  Handle target{CreateFileW(verbatim.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)};
  if (target.handle == INVALID_HANDLE_VALUE) return failed_query(verbatim, GetLastError());
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(target.handle, &info)) return failed_query(verbatim, GetLastError());
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return {FileStatus::Kind::other, 0, {}};
  return {FileStatus::Kind::regular, size_of(info.nFileSizeHigh, info.nFileSizeLow), {}};
}

bool names_nothing(const std::filesystem::path& path) {
  // The attributes of a link are its own: it is not followed.
  const std::filesystem::path verbatim = verbatim_path(path);
  return GetFileAttributesW(verbatim.c_str()) == INVALID_FILE_ATTRIBUTES && means_missing(verbatim, GetLastError());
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
