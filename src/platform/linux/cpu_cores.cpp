/*
 * Counts the physical cores this process may run on. The affinity mask gives the logical CPUs, and
 * each one's package and core ids in the topology folder collapse them to distinct cores. The
 * count is never below one.
 */
#include <sched.h>

#include <cerrno>
#include <fstream>
#include <set>
#include <string>
#include <utility>

#include "common/path_text.h"
#include "platform/cpu_cores.h"
#include "platform/linux/cpu_topology.h"

namespace tv::platform {
namespace {

// False when the file is missing or does not start with a number.
bool read_id(const std::filesystem::path& file, long& value) {
  std::ifstream in(file);
  return static_cast<bool>(in >> value);
}

}  // namespace

std::vector<unsigned> allowed_cpus() {
  // The kernel may know more CPUs than a default cpu_set_t holds: grow the
  // set until the call accepts it.
  for (int count = 1024; count <= (1 << 20); count *= 2) {
    cpu_set_t* set = CPU_ALLOC(static_cast<size_t>(count));
    if (!set) return {};
    const size_t size = CPU_ALLOC_SIZE(static_cast<size_t>(count));
    CPU_ZERO_S(size, set);
    if (sched_getaffinity(0, size, set) == 0) {
      std::vector<unsigned> cpus;
      for (int cpu = 0; cpu < count; ++cpu) {
        if (CPU_ISSET_S(static_cast<size_t>(cpu), size, set)) cpus.push_back(static_cast<unsigned>(cpu));
      }
      CPU_FREE(set);
      return cpus;
    }
    // errno is taken before CPU_FREE can change it; only EINVAL, a set too small for the kernel,
    // earns a retry at twice the size.
    const int err = errno;
    CPU_FREE(set);
    if (err != EINVAL) return {};
  }
  return {};
}

unsigned physical_cores_of(const std::vector<unsigned>& cpus, const std::filesystem::path& root) {
  std::set<std::pair<long, long>> cores;
  for (unsigned cpu : cpus) {
    const auto topology = root / path_from_utf8("cpu" + std::to_string(cpu)) / "topology";
    long package = 0, core = 0;
    if (!read_id(topology / "physical_package_id", package) || !read_id(topology / "core_id", core)) {
      // One unreadable CPU drops the pairing: each logical CPU then counts as one core, so two
      // CPUs give 2.
      return static_cast<unsigned>(cpus.size());
    }
    cores.emplace(package, core);
  }
  return static_cast<unsigned>(cores.size());
}

unsigned physical_cores_available() {
  const auto cpus = allowed_cpus();
  const unsigned n = physical_cores_of(cpus, "/sys/devices/system/cpu");
  // An empty mask gives 0 cores; one is reported instead.
  return n > 0 ? n : 1;
}

}  // namespace tv::platform
