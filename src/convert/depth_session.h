#pragma once
// How the depth worker sets up ONNX Runtime on the CPU: how many sessions
// (frames in flight) and how each is configured.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include <onnxruntime_cxx_api.h>

#include "common/result.h"

namespace tv {

struct DepthRuntimePlan {
  unsigned sessions = 1;      // frames in inference at once, one session each
  unsigned threads = 0;       // intra-op threads per session; 0 leaves the runtime's own count
  bool spinning = true;       // intra-op threads spin while waiting for work
  std::optional<GraphOptimizationLevel> optimization;  // unset keeps the runtime's default
  bool memory_pattern = true;
  // On the CPU, run a single-precision copy of a half-precision model: the
  // provider has few f16 kernels and converts around nearly every node.
  bool single_precision = true;
  // For tests: the copy runs out of memory where it would take more than this
  // many bytes (the file read in and the copy: about three times the file).
  uint64_t copy_memory_limit = UINT64_MAX;
  // When the model runs as it is instead: this many sessions of this many
  // threads, memory pattern on (0 sessions: as above).
  unsigned half_sessions = 0;
  unsigned half_threads = 0;
};

// How the worker's sessions were set up, for whoever watches (tests, benchmarks).
struct DepthSetup {
  bool gpu = false;
  bool single_precision = false;  // the sessions run the single-precision copy
  unsigned sessions = 0;
  std::string fallback;           // why the copy was asked for and not used
};

// The plan a conversion uses: every physical core the process may run on,
// as the system counts them (affinity included). The runtime's own count
// comes from the CPU's description of itself, and where that lacks the
// topology (some virtual machines) it finds one core.
DepthRuntimePlan default_depth_plan();
// The same for a given number of cores: their threads split among sessions.
DepthRuntimePlan default_depth_plan(unsigned cores);
// The plan for the model as it is (no single-precision copy).
DepthRuntimePlan half_precision_plan(const DepthRuntimePlan& plan);

// Session options for the CPU provider following the plan.
Ort::SessionOptions cpu_session_options(const DepthRuntimePlan& plan);

// The model file's single-precision copy (serialised), made in memory; the
// file is left as it is. Out of memory is an error like the others, so that
// the model runs as it is instead; `memory_limit` stands for a system with
// less memory.
Result<std::string> single_precision_copy(const std::filesystem::path& model, uint64_t memory_limit = UINT64_MAX);

// The process-wide runtime environment, made on first use; on Windows after
// ensure_onnx_runtime() has loaded the runtime.
Ort::Env& ort_env();

}  // namespace tv
