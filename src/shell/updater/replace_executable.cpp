#ifdef _WIN32
#include "shell/updater/replace_executable.h"

#include <windows.h>

#include <cstdint>
#include <string>

#include "common/path_text.h"
#include "common/system_error_text.h"
#include "platform/windows/install_entry.h"
#include "shell/updater/updater.h"

namespace tv {
namespace {

std::wstring aside_prefix(const std::filesystem::path& target) {
  return L"." + target.filename().wstring() + L".old-";
}

// What the updater leaves beside the target until the next start: the
// replaced executables and an unfinished download.
bool is_updater_leftover(const std::wstring& name, const std::filesystem::path& target) {
  const std::wstring base = L"." + target.filename().wstring();
  return name.starts_with(base + L".old-") || name.starts_with(base + L".update-");
}

// The installed copy's size as the installer counts it: every file below
// its folder, in whole KiB.
uint32_t installed_size_kib(const std::filesystem::path& target) {
  uint64_t bytes = 0;
  std::error_code ec;
  for (std::filesystem::recursive_directory_iterator it(target.parent_path(), ec), end; !ec && it != end;
       it.increment(ec)) {
    std::error_code ignored;
    if (!it->is_regular_file(ignored) || is_updater_leftover(it->path().filename().wstring(), target))
      continue;
    bytes += it->file_size(ignored);
  }
  return static_cast<uint32_t>(bytes / 1024);
}

std::string last_error_text() { return windows_error_text(GetLastError()); }

}  // namespace

Status replace_running_executable(const std::filesystem::path& target,
                                  const std::filesystem::path& replacement) {
  // A fresh name each time: an earlier update's file may still be running.
  std::filesystem::path aside;
  for (unsigned n = GetTickCount(); ; ++n) {
    aside = target.parent_path() / (aside_prefix(target) + std::to_wstring(n));
    if (GetFileAttributesW(aside.c_str()) == INVALID_FILE_ATTRIBUTES) break;
  }
  if (!MoveFileExW(target.c_str(), aside.c_str(), MOVEFILE_WRITE_THROUGH))
    return error("cannot move " + path_text(target) + " aside: " + last_error_text());
  if (!MoveFileExW(replacement.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) {
    const std::string why = last_error_text();
    MoveFileExW(aside.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH);
    return error("cannot put the update in place of " + path_text(target) + ": " + why);
  }
  return ok_status();
}

Status install_update(const std::filesystem::path& target, const std::filesystem::path& replacement,
                      const std::string& version, const std::string& install_entry) {
  if (auto done = replace_running_executable(target, replacement); !done) return done;
  // In the installer's form, which its downgrade check orders.
  const auto plain = plain_version(version);
  if (!install_entry.empty() && plain)
    (void)platform::update_install_entry(install_entry, target.parent_path(),
                                         {*plain, installed_size_kib(target)});
  return ok_status();
}

void remove_replaced_executables(const std::filesystem::path& target) {
  const std::wstring prefix = aside_prefix(target);
  // increment(ec): the range-for's ++ would throw on a failing listing.
  std::error_code ec;
  for (std::filesystem::directory_iterator it(target.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    const std::wstring name = it->path().filename().wstring();
    if (name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0)
      DeleteFileW(it->path().c_str());
  }
}

void remove_replaced_executables_after(const std::filesystem::path& target, unsigned long previous,
                                       std::chrono::milliseconds wait) {
  // Gone already when it cannot be opened.
  if (HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, previous)) {
    WaitForSingleObject(process, static_cast<DWORD>(wait.count()));
    CloseHandle(process);
  }
  remove_replaced_executables(target);
}

}  // namespace tv
#endif
