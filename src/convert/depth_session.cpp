#include "convert/depth_session.h"

#include <string>

#include "platform/cpu_cores.h"

namespace tv {
namespace {

void discard_log(void*, OrtLoggingLevel, const char*, const char*, const char*, const char*) {}

}  // namespace

Ort::Env& ort_env() {
  // Kept until exit: sessions may still be released while statics go.
  static Ort::Env* env = new Ort::Env(ORT_LOGGING_LEVEL_FATAL, "tessvane", discard_log, nullptr);
  return *env;
}

DepthRuntimePlan default_depth_plan(unsigned cores) {
  DepthRuntimePlan plan;
  plan.sessions = 1;
  plan.threads = cores > 0 ? cores : 1;
  return plan;
}

DepthRuntimePlan default_depth_plan() { return default_depth_plan(platform::physical_cores_available()); }

Ort::SessionOptions cpu_session_options(const DepthRuntimePlan& plan) {
  Ort::SessionOptions options;
  if (plan.threads > 0) options.SetIntraOpNumThreads(static_cast<int>(plan.threads));
  if (!plan.spinning) options.AddConfigEntry("session.intra_op.allow_spinning", "0");
  if (plan.optimization) options.SetGraphOptimizationLevel(*plan.optimization);
  if (!plan.memory_pattern) options.DisableMemPattern();
  return options;
}

}  // namespace tv
