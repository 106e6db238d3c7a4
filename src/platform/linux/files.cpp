#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <cstring>
#include <fstream>
#include <string>
#include <system_error>

#include "common/path_text.h"
#include "common/system_error_text.h"
#include "platform/linux/replacement.h"

namespace tv::platform {

bool is_read_only_file(const std::filesystem::path& file) {
  struct stat info {};
  if (stat(file.c_str(), &info) != 0) return false;  // missing: a save creates it
  if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return true;
  return access(file.c_str(), W_OK) != 0;
}

Status create_folders(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return error(error_code_text(ec));
  return ok_status();
}

Status remove_file(const std::filesystem::path& file) {
  if (unlink(file.c_str()) != 0) return error(error_code_text(std::error_code(errno, std::generic_category())));
  return ok_status();
}

namespace {

Status fail(const std::string& what) { return error(what + ": " + std::strerror(errno)); }

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (written == 0) return false;
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

// The process's file-creation mask, read without changing it.
mode_t current_umask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
  }
  return 022;
}

constexpr time_t STALE_AFTER_SECONDS = 60;

// The file a save really replaces: the target of a symbolic link.
std::filesystem::path replaced_path(const std::filesystem::path& file) {
  std::error_code ec;
  if (std::filesystem::is_symlink(std::filesystem::symlink_status(file, ec))) {
    auto target = std::filesystem::canonical(file, ec);
    if (!ec) return target;
  }
  return file;
}

}  // namespace

Status replace_file_atomically(const std::filesystem::path& file, std::string_view bytes) {
  const std::filesystem::path target = replaced_path(file);
  const std::filesystem::path folder = target.parent_path().empty() ? "." : target.parent_path();
  std::string temp;
  // Without a temporary file there is no way to replace the file whole: a
  // rewrite in place would cut it short on a full disk or at a power cut.
  const int fd = linux_files::create_replacement(folder, target.filename(), temp);
  if (fd < 0) return fail("Cannot create a temporary file in " + path_text(folder));

  // Keep the permissions of the file being replaced; a new file gets what
  // creating it directly would have given.
  struct stat old_info {};
  if (stat(target.c_str(), &old_info) == 0) fchmod(fd, old_info.st_mode & 07777);
  else fchmod(fd, 0666 & ~current_umask());

  const bool written = write_all(fd, bytes) && fsync(fd) == 0;
  const int saved_errno = errno;
  if (close(fd) != 0 || !written) {
    errno = written ? errno : saved_errno;
    unlink(temp.c_str());
    return fail("Cannot write " + path_text(path_from_utf8(temp)));
  }
  if (rename(temp.c_str(), target.c_str()) != 0) {
    const Status failure = fail("Cannot replace " + path_text(target));
    unlink(temp.c_str());
    return failure;
  }
  // The rename is made: the file is in place whatever the folder's flush
  // says (see move_into_place).
  (void)linux_files::flush_folder_of(target);
  return ok_status();
}

void remove_stale_replacements(const std::filesystem::path& file) {
  const std::filesystem::path target = replaced_path(file);
  const std::filesystem::path folder = target.parent_path().empty() ? "." : target.parent_path();
  const int dir_fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) return;
  DIR* listing = fdopendir(dir_fd);
  if (listing == nullptr) {
    close(dir_fd);
    return;
  }
  const time_t now = time(nullptr);
  while (const dirent* record = readdir(listing)) {
    if (!linux_files::is_replacement_name(record->d_name, target.filename())) continue;
    struct stat info {};
    if (fstatat(dir_fd, record->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) continue;
    if (now - info.st_mtime < STALE_AFTER_SECONDS) continue;
    unlinkat(dir_fd, record->d_name, 0);
  }
  closedir(listing);
}

}  // namespace tv::platform
