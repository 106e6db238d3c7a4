#include "convert/depth_session.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "convert/model_f32.h"
#include "platform/c_file.h"
#include "platform/cpu_cores.h"
#include "platform/file_read.h"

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
  cores = std::max(cores, 1u);
  // Several frames in flight, each on a session of its share of the cores:
  // the small per-layer steps of one frame leave cores waiting at every
  // barrier, which the other frames' work fills. The single-precision copy
  // gains from four sessions of two cores; each holds another copy of the
  // model and its buffers (about 0.3 GB), so the four plan their buffers
  // tensor by tensor rather than as one block, to stay within 1.5 GB at
  // 1080p. The half-precision model, with larger buffers, gained little
  // beyond two sessions.
  plan.sessions = cores >= 8 ? 4 : cores >= 4 ? 2 : 1;
  plan.threads = cores / plan.sessions;
  plan.memory_pattern = plan.sessions <= 2;
  plan.half_sessions = cores >= 4 ? 2 : 1;
  plan.half_threads = cores / plan.half_sessions;
  // Waiting threads sleep instead of spinning: a spinning pool collapses as
  // soon as anything else (the encoder, the decoder, other programs) wants
  // the same cores.
  plan.spinning = false;
  return plan;
}

DepthRuntimePlan default_depth_plan() { return default_depth_plan(platform::physical_cores_available()); }

DepthRuntimePlan half_precision_plan(const DepthRuntimePlan& plan) {
  if (plan.half_sessions == 0) return plan;
  DepthRuntimePlan half = plan;
  half.sessions = plan.half_sessions;
  half.threads = plan.half_threads;
  half.memory_pattern = true;
  return half;
}

Ort::SessionOptions cpu_session_options(const DepthRuntimePlan& plan) {
  Ort::SessionOptions options;
  if (plan.threads > 0) options.SetIntraOpNumThreads(static_cast<int>(plan.threads));
  if (!plan.spinning) options.AddConfigEntry("session.intra_op.allow_spinning", "0");
  if (plan.optimization) options.SetGraphOptimizationLevel(*plan.optimization);
  if (!plan.memory_pattern) options.DisableMemPattern();
  return options;
}

Result<std::string> single_precision_copy(const std::filesystem::path& model, uint64_t memory_limit) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(platform::open_c_file(model, "rb"), std::fclose);
  if (!in) return error("single-precision copy: the model file cannot be opened");
  const platform::FileStatus status = platform::file_status(model);
  if (status.kind != platform::FileStatus::Kind::regular)
    return error("single-precision copy: the model file cannot be read");
  const uint64_t size = status.size;
  if (auto fits = single_precision_model_fits(size); !fits) return error(fits.error());
  // The file read in, then the copy (its weights twice the size) beside it.
  try {
    if (size > memory_limit) throw std::bad_alloc();
    std::string bytes(static_cast<size_t>(size), '\0');
    if (std::fread(bytes.data(), 1, bytes.size(), in.get()) != bytes.size())
      return error("single-precision copy: the model file cannot be read");
    if (size * 3 > memory_limit) throw std::bad_alloc();
    auto copy = single_precision_model(bytes);
    if (!copy) return error(copy.error());
    return std::move(copy.value().bytes);
  } catch (const std::bad_alloc&) {
    // What was taken so far is given back as the exception leaves.
    const uint64_t needed = (size * 3 + (uint64_t{1} << 20) - 1) >> 20;
    return error("single-precision copy: not enough memory (about " + std::to_string(needed) + " MB)");
  }
}

}  // namespace tv
