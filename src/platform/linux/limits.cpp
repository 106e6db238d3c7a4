/*
 * Lifts the open-descriptor soft limit to the hard limit, capped by the kernel's fs.nr_open, and
 * reports the limit then in force.
 */
#include "platform/limits.h"

#include <sys/resource.h>

#include <fstream>

namespace tv::platform {

namespace {

// The kernel refuses a descriptor limit above fs.nr_open, "unlimited" included.
rlim_t kernel_ceiling() {
  std::ifstream in("/proc/sys/fs/nr_open");
  unsigned long long value = 0;
  if (in >> value && value > 0) return static_cast<rlim_t>(value);
  // The fallback ceiling when the value cannot be read.
  return 1048576;
}

}  // namespace

uint64_t raise_open_file_limit() {
  rlimit limit{};
  // When even the query fails, 1024 is assumed.
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
  if (limit.rlim_cur != RLIM_INFINITY && (limit.rlim_max == RLIM_INFINITY || limit.rlim_cur < limit.rlim_max)) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (raised.rlim_cur == RLIM_INFINITY || raised.rlim_cur > kernel_ceiling()) raised.rlim_cur = kernel_ceiling();
    // A refused raise keeps the old limit, which is then returned.
    if (raised.rlim_cur > limit.rlim_cur && setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  if (limit.rlim_cur == RLIM_INFINITY) return UINT64_MAX;
  return static_cast<uint64_t>(limit.rlim_cur);
}

}  // namespace tv::platform
