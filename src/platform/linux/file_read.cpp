/*
 * Queries what a path names with stat, and reads small regular files whole through plain
 * descriptors. read_small_file first classifies the path with file_status, then opens it and
 * checks the descriptor again, since the entry may change between the two steps. Errors carry the
 * errno text.
 */
#include "platform/file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>

#include "common/system_error_text.h"

namespace tv::platform {

namespace {

std::string errno_text(int code) { return error_code_text(std::error_code(code, std::generic_category())); }

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) close(fd);
  }
};

}  // namespace

FileStatus file_status(const std::filesystem::path& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) {
    // ENOTDIR as well: a path through a regular file names nothing.
    if (errno == ENOENT || errno == ENOTDIR) return {FileStatus::Kind::missing, 0, {}};
    return {FileStatus::Kind::unknown, 0, errno_text(errno)};
  }
  if (!S_ISREG(info.st_mode)) return {FileStatus::Kind::other, 0, {}};
  return {FileStatus::Kind::regular, static_cast<uint64_t>(info.st_size), {}};
}

bool names_nothing(const std::filesystem::path& path) {
  struct stat info {};
  // lstat, not stat: a dangling link is an entry, so only a name that is not there counts.
  return lstat(path.c_str(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

FileBytes read_small_file(const std::filesystem::path& file, size_t max_bytes) {
  const FileStatus status = file_status(file);
  if (status.kind == FileStatus::Kind::missing) return {FileBytes::Outcome::missing, {}, {}};
  if (status.kind == FileStatus::Kind::unknown) return {FileBytes::Outcome::not_queried, {}, status.reason};
  if (status.kind != FileStatus::Kind::regular) return {FileBytes::Outcome::not_regular, {}, {}};
  // O_NONBLOCK: a FIFO put there since the query does not hold the reader.
  Fd in{open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
  if (in.fd < 0) return {FileBytes::Outcome::not_opened, {}, errno_text(errno)};
  struct stat info {};
  if (fstat(in.fd, &info) != 0) return {FileBytes::Outcome::not_read, {}, errno_text(errno)};
  if (!S_ISREG(info.st_mode)) return {FileBytes::Outcome::not_regular, {}, {}};
  FileBytes read{FileBytes::Outcome::read, {}, {}};
  std::array<char, 1 << 16> chunk{};
  // The loop runs while at most max_bytes are held, so the result may pass it by up to one 64 KiB
  // chunk: with max_bytes 100, one read of a 200 KiB file returns 65536 bytes and stops.
  while (read.bytes.size() <= max_bytes) {
    const ssize_t got = ::read(in.fd, chunk.data(), chunk.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return {FileBytes::Outcome::not_read, {}, errno_text(errno)};
    if (got == 0) break;
    read.bytes.append(chunk.data(), static_cast<size_t>(got));
  }
  return read;
}

}  // namespace tv::platform
