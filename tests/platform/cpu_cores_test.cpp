// The core count behind the depth model's thread count: topology folders
// built by each case, and the process's real affinity narrowed (per thread on
// Linux, the whole process on Windows).
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "platform/cpu_cores.h"

#ifdef _WIN32
#include <windows.h>

#include <bit>
#include <cstdint>
#else
#include <sched.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <utility>

#include "platform/linux/cpu_topology.h"
#endif

namespace tv {
namespace {

// On every system: at least one core, never more than the logical processors.
TEST(CpuCores, BetweenOneAndTheLogicalProcessors) {
  const unsigned cores = platform::physical_cores_available();
  EXPECT_GE(cores, 1u);
  EXPECT_LE(cores, std::max(1u, std::thread::hardware_concurrency()));
}

#ifdef _WIN32

// The process's own mask narrowed as a CPU limit (taskset, a job object)
// would: the count stays within it. Wine reports the host's limit through
// the same mask, with every CPU of the machine in the processor records.
TEST(CpuCores, FollowsTheProcessAffinityMask) {
  const HANDLE self = GetCurrentProcess();
  DWORD_PTR mask = 0, system = 0;
  ASSERT_TRUE(GetProcessAffinityMask(self, &mask, &system));
  if (mask == 0) GTEST_SKIP() << "threads in several processor groups";
  const unsigned allowed = static_cast<unsigned>(std::popcount(static_cast<uint64_t>(mask)));
  EXPECT_LE(platform::physical_cores_available(), allowed);

  const DWORD_PTR highest = DWORD_PTR{1} << (std::bit_width(static_cast<uint64_t>(mask)) - 1);
  const DWORD_PTR lowest = mask & (~mask + 1);
  struct Case {
    DWORD_PTR narrowed;
    unsigned at_most;
  };
  std::vector<Case> cases = {{highest, 1}};
  if (allowed > 1) cases.push_back({mask & ~lowest, allowed - 1});
  for (const auto& c : cases) {
    ASSERT_TRUE(SetProcessAffinityMask(self, c.narrowed));
    const unsigned cores = platform::physical_cores_available();
    ASSERT_TRUE(SetProcessAffinityMask(self, mask));
    EXPECT_GE(cores, 1u) << std::hex << c.narrowed;
    EXPECT_LE(cores, c.at_most) << std::hex << c.narrowed;
  }
}

#else

namespace fs = std::filesystem;

struct Topology {
  fs::path root;
  Topology() {
    std::string tmpl = (fs::temp_directory_path() / "tv-topology-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    root = tmpl;
  }
  ~Topology() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  void cpu(unsigned n, int package, int core) {
    const fs::path dir = root / ("cpu" + std::to_string(n)) / "topology";
    fs::create_directories(dir);
    std::ofstream(dir / "physical_package_id") << package << "\n";
    std::ofstream(dir / "core_id") << core << "\n";
  }
};

TEST(CpuCores, CountsDistinctCoresOfTheAllowedCpus) {
  Topology t;
  // Two packages, two cores each, two SMT siblings per core; core ids repeat
  // across packages and are not contiguous.
  t.cpu(0, 0, 0), t.cpu(1, 0, 4), t.cpu(2, 1, 0), t.cpu(3, 1, 4);
  t.cpu(4, 0, 0), t.cpu(5, 0, 4), t.cpu(6, 1, 0), t.cpu(7, 1, 4);
  struct Case {
    std::vector<unsigned> cpus;
    unsigned cores;
  };
  const Case cases[] = {
      {{0, 1, 2, 3, 4, 5, 6, 7}, 4},
      {{0, 4}, 1},        // siblings of one core
      {{0, 2}, 2},        // the same core id in two packages
      {{0, 1, 4, 5}, 2},  // one package
      {{3}, 1},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::physical_cores_of(c.cpus, t.root), c.cores) << c.cpus.size();
}

TEST(CpuCores, WithoutTopologyEveryAllowedCpuCounts) {
  Topology t;
  t.cpu(0, 0, 0), t.cpu(1, 0, 0);
  // cpu2 has no topology folder (as in some containers and virtual machines).
  EXPECT_EQ(platform::physical_cores_of({0, 1, 2}, t.root), 3u);
  std::ofstream(t.root / "cpu0" / "topology" / "core_id", std::ios::trunc) << "garbage";
  EXPECT_EQ(platform::physical_cores_of({0, 1}, t.root), 2u);
}

TEST(CpuCores, FollowsTheAffinityMask) {
  const auto allowed = platform::allowed_cpus();
  ASSERT_FALSE(allowed.empty());
  const unsigned all = platform::physical_cores_available();
  EXPECT_GE(all, 1u);
  EXPECT_LE(all, allowed.size());
  // Narrowed to one CPU (in a thread of its own: affinity is per thread and
  // a new thread inherits it), the count is 1.
  unsigned narrowed = 0;
  std::vector<unsigned> seen;
  std::thread([&] {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(allowed.back(), &one);
    if (sched_setaffinity(0, sizeof one, &one) != 0) return;
    seen = platform::allowed_cpus();
    narrowed = platform::physical_cores_available();
  }).join();
  EXPECT_EQ(seen, std::vector<unsigned>{allowed.back()});
  EXPECT_EQ(narrowed, 1u);
}

#endif

}  // namespace
}  // namespace tv
