#pragma once
// How many cores this process may run on.

namespace tv::platform {

// The physical cores among the logical CPUs this process is allowed to run
// on (its affinity); SMT siblings count once. At least 1. Where the system
// does not say which CPUs share a core, every allowed CPU counts.
unsigned physical_cores_available();

}  // namespace tv::platform
