#include "platform/open_file.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace tv::platform {

ReadableFile open_for_reading(const std::filesystem::path& path) {
  ReadableFile out;
  // O_NONBLOCK keeps a FIFO from blocking the open.
  out.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (out.fd < 0) return out;
  struct stat info {};
  if (::fstat(out.fd, &info) == 0) {
    out.regular = S_ISREG(info.st_mode);
    out.size = static_cast<uint64_t>(info.st_size);
  } else {
    out.regular = true;  // served as it is, its size unknown
  }
  return out;
}

}  // namespace tv::platform
