#include "platform/file_streaming.h"

#include <sys/sendfile.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace {

std::atomic<bool> end_at_end_of_file{false};

}  // namespace

// Takes the place of the C library's sendfile64 for the HTTP library, which
// calls it through the dynamic linker; everything else is the system call.
extern "C" ssize_t sendfile64(int out_fd, int in_fd, off64_t* offset, size_t count) noexcept {
#ifdef SYS_sendfile64
  const long sent = syscall(SYS_sendfile64, out_fd, in_fd, offset, count);
#else
  const long sent = syscall(SYS_sendfile, out_fd, in_fd, offset, count);
#endif
  // Nothing sent of a non-empty request: the file ends before the body does.
  if (sent == 0 && count > 0 && end_at_end_of_file.load(std::memory_order_relaxed)) {
    errno = EIO;
    return -1;
  }
  return static_cast<ssize_t>(sent);
}

namespace tv::platform {

void end_file_transfers_at_end_of_file() { end_at_end_of_file.store(true, std::memory_order_relaxed); }

}  // namespace tv::platform
