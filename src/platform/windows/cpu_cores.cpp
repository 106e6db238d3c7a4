#include <windows.h>

#include <cstdint>
#include <vector>

#include "platform/cpu_cores.h"

namespace tv::platform {
namespace {

// The group the process's threads start in: the group of this thread's
// affinity (a process with one group has all its threads there).
WORD primary_group() {
  GROUP_AFFINITY thread{};
  return GetThreadGroupAffinity(GetCurrentThread(), &thread) ? thread.Group : 0;
}

// The CPUs this process may use, per processor group (index = group number).
// Empty when the system does not say.
std::vector<KAFFINITY> allowed_masks() {
  const WORD group_count = GetActiveProcessorGroupCount();
  std::vector<KAFFINITY> allowed(group_count > 0 ? group_count : 1, 0);
  USHORT groups[64] = {};
  USHORT used = 64;
  // Wine has no GetProcessGroupAffinity: a failure there means one group.
  const bool known = GetProcessGroupAffinity(GetCurrentProcess(), &used, groups) && used > 0;
  if (known && used > 1) {
    // Threads in several groups: the process may use every CPU of those groups.
    for (USHORT i = 0; i < used; ++i) {
      if (groups[i] < allowed.size()) allowed[groups[i]] = ~KAFFINITY{0};
    }
    return allowed;
  }
  const WORD group = known ? groups[0] : primary_group();
  DWORD_PTR process = 0, system = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system) || process == 0 ||
      group >= allowed.size()) {
    return {};
  }
  allowed[group] = static_cast<KAFFINITY>(process);
  return allowed;
}

unsigned allowed_logical_count(const std::vector<KAFFINITY>& allowed) {
  unsigned n = 0;
  for (WORD g = 0; g < allowed.size(); ++g) {
    const DWORD in_group = GetActiveProcessorCount(g);
    for (DWORD bit = 0; bit < in_group && bit < 8 * sizeof(KAFFINITY); ++bit) {
      if (allowed[g] & (KAFFINITY{1} << bit)) ++n;
    }
  }
  return n;
}

}  // namespace

unsigned physical_cores_available() {
  const auto allowed = allowed_masks();
  if (allowed.empty()) {
    const DWORD all = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
    return all > 0 ? static_cast<unsigned>(all) : 1;
  }
  DWORD size = 0;
  GetLogicalProcessorInformationEx(RelationProcessorCore, nullptr, &size);
  std::vector<uint8_t> buffer(size);
  auto* first = reinterpret_cast<SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX*>(buffer.data());
  if (size == 0 || !GetLogicalProcessorInformationEx(RelationProcessorCore, first, &size)) {
    const unsigned n = allowed_logical_count(allowed);
    return n > 0 ? n : 1;
  }
  // One record per physical core; a core counts when one of its logical
  // CPUs is in the process's mask.
  unsigned cores = 0;
  for (DWORD offset = 0; offset < size;) {
    const auto* info = reinterpret_cast<const SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX*>(buffer.data() + offset);
    if (info->Size == 0) break;
    if (info->Relationship == RelationProcessorCore) {
      for (WORD i = 0; i < info->Processor.GroupCount; ++i) {
        const GROUP_AFFINITY& ga = info->Processor.GroupMask[i];
        if (ga.Group < allowed.size() && (ga.Mask & allowed[ga.Group]) != 0) {
          ++cores;
          break;
        }
      }
    }
    offset += info->Size;
  }
  if (cores == 0) cores = allowed_logical_count(allowed);
  return cores > 0 ? cores : 1;
}

}  // namespace tv::platform
