#pragma once
// The Linux core count, on a topology folder given by the caller (the
// system's is /sys/devices/system/cpu).
#include <filesystem>
#include <vector>

namespace tv::platform {

// Distinct (physical_package_id, core_id) pairs among `cpus`, read from
// ROOT/cpuN/topology; the number of CPUs when any of them cannot be read.
unsigned physical_cores_of(const std::vector<unsigned>& cpus, const std::filesystem::path& root);

// The logical CPUs in the calling thread's affinity mask; empty on failure.
std::vector<unsigned> allowed_cpus();

}  // namespace tv::platform
