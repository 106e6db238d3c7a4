/*
 * Windows file operations on verbatim paths: a read-only check, creation of nested folders,
 * removal, whole-file replacement and clean-up of leftover temporaries. replace_file_atomically
 * writes into a temporary that windows_files::create_replacement makes beside the target, flushes
 * it and renames it over the target, while remove_stale_replacements deletes such temporaries once
 * they are over a minute old. Both resolve a symbolic link through replaced_path, so both look in
 * the same folder.
 */
#include "platform/files.h"

#include <windows.h>

#include <string>
#include <string_view>

#include "common/path_text.h"
#include "common/system_error_text.h"
#include "platform/windows/replacement.h"

namespace tv::platform {

bool is_read_only_file(const std::filesystem::path& file) {
  const std::filesystem::path verbatim = verbatim_path(file);
  const DWORD attributes = GetFileAttributesW(verbatim.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;  // missing: a save creates it
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) return true;
  // Denied by its access rules: opening for writing (without truncating) fails.
  const HANDLE handle = CreateFileW(verbatim.c_str(), GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  // Only a denial means read-only; any other failure to open, such as a sharing conflict, answers
  // false, so a save is still tried.
  if (handle == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_ACCESS_DENIED;
  CloseHandle(handle);
  return false;
}

namespace {

// `verbatim` and the folders above it; 0 or the error code of the step that failed.
DWORD create_verbatim_folders(const std::filesystem::path& verbatim) {
  const DWORD attributes = GetFileAttributesW(verbatim.c_str());
  // An existing folder counts as success; a file of that name gives ERROR_ALREADY_EXISTS instead
  // of being taken for the folder.
  if (attributes != INVALID_FILE_ATTRIBUTES)
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? 0 : ERROR_ALREADY_EXISTS;
  if (CreateDirectoryW(verbatim.c_str(), nullptr)) return 0;
  const DWORD code = GetLastError();
  if (code == ERROR_ALREADY_EXISTS) return 0;  // made meanwhile by another program
  const std::filesystem::path parent = verbatim.parent_path();
  // Only a missing parent is created first, and the recursion stops at a root. Example: for
  // \\?\C:\a\b with \\?\C:\a absent, the first create fails with ERROR_PATH_NOT_FOUND, then
  // \\?\C:\a is made and b is created on the retry.
  if (code != ERROR_PATH_NOT_FOUND || !parent.has_relative_path() || parent == verbatim) return code;
  if (const DWORD above = create_verbatim_folders(parent); above != 0) return above;
  if (CreateDirectoryW(verbatim.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS) return 0;
  return GetLastError();
}

}  // namespace

Status create_folders(const std::filesystem::path& folder) {
  const DWORD code = create_verbatim_folders(verbatim_path(folder));
  if (code != 0) return error(windows_error_text(code));
  return ok_status();
}

Status remove_file(const std::filesystem::path& file) {
  if (!DeleteFileW(verbatim_path(file).c_str())) return error(windows_error_text(GetLastError()));
  return ok_status();
}

namespace {

Status fail(const std::string& what) {
  return error(what + ": " + windows_error_text(GetLastError()));
}

// For a symbolic link the canonical target is replaced and the link itself kept; when resolving
// fails, or for any other path, the path is used as given.
std::filesystem::path replaced_path(const std::filesystem::path& file) {
  std::error_code ec;
  if (std::filesystem::is_symlink(std::filesystem::symlink_status(file, ec))) {
    auto target = std::filesystem::canonical(file, ec);
    if (!ec) return target;
  }
  return file;
}

bool write_all(HANDLE handle, std::string_view bytes) {
  while (!bytes.empty()) {
    // At most 2^30 bytes per call keeps the count within a DWORD; a write of zero bytes returns
    // false instead of looping forever.
    const DWORD chunk = bytes.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(bytes.size());
    DWORD done = 0;
    if (!WriteFile(handle, bytes.data(), chunk, &done, nullptr) || done == 0) return false;
    bytes.remove_prefix(done);
  }
  return true;
}

}  // namespace

Status replace_file_atomically(const std::filesystem::path& file, std::string_view bytes) {
  const std::filesystem::path target = replaced_path(file);
  const std::filesystem::path folder = target.parent_path().empty() ? L"." : target.parent_path();
  // Without a temporary file there is no way to replace the file whole: a
  // rewrite in place would cut it short on a full disk or at a power cut.
  std::filesystem::path temp;
  const HANDLE handle = windows_files::create_replacement(folder, temp);
  if (handle == INVALID_HANDLE_VALUE) return fail("Cannot create a temporary file in " + path_text(folder));
  // The flush follows only a full write, so the bytes are on disk before the rename.
  const bool written = write_all(handle, bytes) && FlushFileBuffers(handle) != 0;
  const Status write_failure = written ? ok_status() : fail("Cannot write a temporary file");
  CloseHandle(handle);
  if (!written) {
    DeleteFileW(verbatim_path(temp).c_str());
    return write_failure;
  }
  if (!MoveFileExW(verbatim_path(temp).c_str(), verbatim_path(target).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    // The message is built before DeleteFileW, which would overwrite the last error code.
    const Status failure = fail("Cannot replace " + path_text(target));
    DeleteFileW(verbatim_path(temp).c_str());
    return failure;
  }
  return ok_status();
}

namespace {

// The names create_replacement gives (and GetTempFileNameW with the prefix
// "tvc", used before): "tvc" + one to four hexadecimal digits + ".tmp"
// (letters in either case).
bool is_replacement_name(std::wstring_view name) {
  auto lower = [](wchar_t c) { return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c; };
  // Three prefix letters, one to four digits and ".tmp" make 8 to 11 characters; "tvc1A.tmp" has
  // 9, with "1A" checked as hexadecimal.
  if (name.size() < 8 || name.size() > 11) return false;
  for (size_t i = 0; i < 3; ++i)
    if (lower(name[i]) != L"tvc"[i]) return false;
  const std::wstring_view tail = name.substr(name.size() - 4);
  for (size_t i = 0; i < 4; ++i)
    if (lower(tail[i]) != L".tmp"[i]) return false;
  for (const wchar_t c : name.substr(3, name.size() - 7)) {
    const wchar_t l = lower(c);
    if (!((l >= L'0' && l <= L'9') || (l >= L'a' && l <= L'f'))) return false;
  }
  return true;
}

constexpr ULONGLONG STALE_AFTER_TICKS = 60ULL * 10000000ULL;  // one minute in 100 ns

}  // namespace

void remove_stale_replacements(const std::filesystem::path& file) {
  const std::filesystem::path target = replaced_path(file);
  const std::filesystem::path folder =
      verbatim_path(target.parent_path().empty() ? L"." : target.parent_path());
  FILETIME now_time{};
  GetSystemTimeAsFileTime(&now_time);
  // Joined, the two halves count 100 ns ticks, the same unit as STALE_AFTER_TICKS.
  const ULONGLONG now = (ULONGLONG{now_time.dwHighDateTime} << 32) | now_time.dwLowDateTime;
  WIN32_FIND_DATAW found{};
  const HANDLE search = FindFirstFileW((folder / L"tvc*.tmp").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    if ((found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) continue;
    if (!is_replacement_name(found.cFileName)) continue;
    const ULONGLONG written =
        (ULONGLONG{found.ftLastWriteTime.dwHighDateTime} << 32) | found.ftLastWriteTime.dwLowDateTime;
    // A write time in the future or under a minute old is skipped, so a replacement that another
    // save is still writing is left alone.
    if (now < written || now - written < STALE_AFTER_TICKS) continue;
    DeleteFileW((folder / found.cFileName).c_str());
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

}  // namespace tv::platform
