#pragma once
// How the depth worker sets up ONNX Runtime on the CPU: how many sessions
// (frames in flight) and how each is configured.
#include <cstdint>
#include <optional>

#include <onnxruntime_cxx_api.h>

namespace tv {

struct DepthRuntimePlan {
  unsigned sessions = 1;      // frames in inference at once, one session each
  unsigned threads = 0;       // intra-op threads per session; 0 leaves the runtime's own count
  bool spinning = true;       // intra-op threads spin while waiting for work
  std::optional<GraphOptimizationLevel> optimization;  // unset keeps the runtime's default
  bool memory_pattern = true;
};

// The plan a conversion uses: every physical core the process may run on.
// The runtime counts cores itself, and where the CPU does not describe its
// topology (some virtual machines) it finds one; the system's count is used
// instead.
DepthRuntimePlan default_depth_plan();
DepthRuntimePlan default_depth_plan(unsigned cores);

// Session options for the CPU provider following the plan.
Ort::SessionOptions cpu_session_options(const DepthRuntimePlan& plan);

// The process-wide runtime environment, made on first use.
Ort::Env& ort_env();

}  // namespace tv
