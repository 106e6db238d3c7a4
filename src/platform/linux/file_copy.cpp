#include "platform/file_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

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

// fsync of the folder holding `file`, so that its name for the bytes is on the disk too.
int flush_folder_of(const std::filesystem::path& file) {
  const std::filesystem::path folder = file.parent_path().empty() ? "." : file.parent_path();
  Fd dir{open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (dir.fd < 0 || fsync(dir.fd) != 0) return errno;
  return 0;
}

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

}  // namespace

Result<bool> copy_to_new_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  Fd in{open(from.c_str(), O_RDONLY | O_CLOEXEC)};
  if (in.fd < 0) return reason(errno);
  struct stat info {};
  if (fstat(in.fd, &info) != 0) return reason(errno);
  // O_EXCL: an existing file (or link) of that name is never written through.
  Fd out{open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, info.st_mode & 0777)};
  if (out.fd < 0) {
    if (errno == EEXIST) return false;
    return reason(errno);
  }
  int failure = copy_bytes(in.fd, out.fd);
  if (failure == 0 && fsync(out.fd) != 0) failure = errno;
  if (close(std::exchange(out.fd, -1)) != 0 && failure == 0) failure = errno;
  if (failure == 0) failure = flush_folder_of(to);
  if (failure != 0) {
    unlink(to.c_str());  // what a copy that failed half-way wrote is no copy
    return reason(failure);
  }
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
  if (const int failure = flush_folder_of(target); failure != 0) return reason(failure);
  return ok_status();
}

}  // namespace tv::platform
