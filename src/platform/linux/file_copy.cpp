#include "platform/file_copy.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

#include "platform/linux/replacement.h"

namespace tv::platform {

namespace {

// The reason for errno as it stands: taken at once, before a later call changes it.
Error reason(int code) { return error(std::generic_category().message(code)); }

// Closes on every way out.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) close(fd);
  }
};

using linux_files::flush_folder_of;

// Reads `in` to its end into `out`; 0, or the errno of the first failure.
int copy_bytes(int in, int out) {
  std::array<char, 1 << 16> chunk{};
  while (true) {
    const ssize_t got = read(in, chunk.data(), chunk.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno;
    if (got == 0) return 0;
    for (ssize_t done = 0; done < got;) {
      const ssize_t written = write(out, chunk.data() + done, static_cast<size_t>(got - done));
      if (written < 0 && errno == EINTR) continue;
      if (written < 0) return errno;
      if (written == 0) return ENOSPC;  // no progress: the only cause a regular file gives
      done += written;
    }
  }
}

// Gives `from` the name `to` unless that name is taken: 0, EEXIST, or the errno.
int rename_unless_taken(const char* from, const char* to) {
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without that rename (NFS, some FUSE ones): a second name, then the first one dropped.
  if (link(from, to) == 0) {
    unlink(from);
    return 0;
  }
  if (errno != EPERM && errno != ENOSYS && errno != EOPNOTSUPP) return errno;
  // Nor hard links (FAT): the name is looked at first.
  struct stat taken {};
  if (lstat(to, &taken) == 0) return EEXIST;
  return rename(from, to) == 0 ? 0 : errno;
}

}  // namespace

Result<bool> copy_to_new_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  Fd in{open(from.c_str(), O_RDONLY | O_CLOEXEC)};
  if (in.fd < 0) return reason(errno);
  struct stat info {};
  if (fstat(in.fd, &info) != 0) return reason(errno);
  // A name already taken needs no copy (a link of that name is never written through).
  struct stat taken {};
  if (lstat(to.c_str(), &taken) == 0) return false;
  std::string temp;
  Fd out{linux_files::create_replacement(to.parent_path().empty() ? "." : to.parent_path(), from.filename(), temp)};
  if (out.fd < 0) return reason(errno);
  fchmod(out.fd, info.st_mode & 0777);
  int failure = copy_bytes(in.fd, out.fd);
  if (failure == 0 && fsync(out.fd) != 0) failure = errno;
  if (close(std::exchange(out.fd, -1)) != 0 && failure == 0) failure = errno;
  if (failure == 0) failure = rename_unless_taken(temp.c_str(), to.c_str());
  if (failure != 0) unlink(temp.c_str());  // what a copy that failed half-way wrote is no copy
  if (failure == EEXIST) return false;
  if (failure != 0) return reason(failure);
  // In place (see move_into_place).
  (void)flush_folder_of(to);
  return true;
}

Status flush_to_disk(const std::filesystem::path& file) {
  Fd fd{open(file.c_str(), O_RDONLY | O_CLOEXEC)};
  if (fd.fd < 0 || fsync(fd.fd) != 0) return reason(errno);
  if (const int failure = flush_folder_of(file); failure != 0) return reason(failure);
  return ok_status();
}

Status move_into_place(const std::filesystem::path& written, const std::filesystem::path& target) {
  {
    Fd fd{open(written.c_str(), O_RDONLY | O_CLOEXEC)};
    if (fd.fd < 0 || fsync(fd.fd) != 0) return reason(errno);
  }
  if (rename(written.c_str(), target.c_str()) != 0) return reason(errno);
  // The file is in place and whole: the move is made. A folder that cannot
  // be flushed (one the user may write but not list, a file system that
  // refuses) leaves at worst the old name after a power cut, never a part.
  (void)flush_folder_of(target);
  return ok_status();
}

}  // namespace tv::platform
