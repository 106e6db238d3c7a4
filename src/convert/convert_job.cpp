/*
 * Runs one conversion on its own thread. It probes the input and runs the pipeline with a progress
 * callback limited to one event per 250 ms. Afterwards it clears `busy`, deletes the output on
 * failure or cancellation unless that output names the input, and emits one final event. Errors
 * thrown by event listeners are swallowed, so they cannot stop the job or skip the final event.
 */
#include "convert/convert_job.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <system_error>

#include "common/path_text.h"
#include "common/system_error_text.h"
#include "convert/pipeline.h"
#include "convert/probe.h"
#include "convert/tool_paths.h"
#include "platform/dir_identity.h"
#include "platform/files.h"

namespace tv {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto PROGRESS_INTERVAL = std::chrono::milliseconds(250);

enum class Ending { done, cancelled, failed };

// A listener that fails does not stop the job.
void emit_quietly(const AppHandle& app, const char* event, const nlohmann::ordered_json& payload) {
  try {
    app.emit(event, payload);
  } catch (const std::exception&) {
  }
}

struct Outcome {
  Ending ending = Ending::failed;
  std::string message;
  uint64_t frames = 0;
  double elapsed_sec = 0;
};

Outcome convert(const ConvertJob& job) {
  const ConvertReq& req = job.req;
  auto probe = probe_video(path_from_utf8(req.ffmpeg), req.input);
  // frames and elapsed_sec stay 0 in every non-done outcome.
  if (!probe) return {Ending::failed, probe.error()};

  const uint64_t total = probe.value().frames;
  Clock::time_point last_progress;
  bool first = true;
  // On the first call last_progress takes the run's start, so the first event comes no sooner than
  // 250 ms into the run. The 1 µs floor keeps fps finite at zero elapsed time. Example: total
  // 1000, done 250 and fps 50 give eta 15 s. When done reaches total the eta is 0.
  auto report = [&](uint64_t done, Clock::time_point start) {
    if (first) {
      last_progress = start;
      first = false;
    }
    const auto now = Clock::now();
    if (now - last_progress < PROGRESS_INTERVAL) return;
    const double elapsed = seconds_between(start, now);
    const double fps = static_cast<double>(done) / std::max(elapsed, 0.000001);
    const double eta = done < total && fps > 0 ? static_cast<double>(total - done) / fps : 0.0;
    nlohmann::ordered_json p;
    p["done"] = done;
    p["total"] = total;
    p["fps"] = fps;
    p["eta_sec"] = eta;
    p["output"] = req.output;
    emit_quietly(job.app, EVENT_CONVERT_PROGRESS, p);
    last_progress = Clock::now();
  };

  PipelineRun run{path_from_utf8(req.ffmpeg), path_from_utf8(req.model), req.input, req.output, req.disparity, std::nullopt,
                  job.state, probe.value()};
  auto piped = run_pipeline(run, report);
  if (!piped) return {Ending::failed, piped.error()};
  const PipelineResult& r = piped.value();
  // The worker's error is checked before the cancel flag, so a failed worker reports failure even
  // after a cancel.
  if (!r.worker) return {Ending::failed, r.worker.error()};
  if (r.cancelled) return {Ending::cancelled, {}};
  return {Ending::done, {}, r.done, seconds_between(r.start, r.end)};
}

}  // namespace

// Paths that compare equal literally match without touching the disk. Otherwise both entries must
// exist with equal identities, because an empty optional never equals a present one.
bool names_same_file(const std::string& a, const std::string& b) {
  const std::filesystem::path first = path_from_utf8(a);
  const std::filesystem::path second = path_from_utf8(b);
  if (verbatim_path(first) == verbatim_path(second)) return true;
  const std::optional<platform::DirIdentity> first_id = platform::entry_identity(first);
  return first_id && first_id == platform::entry_identity(second);
}

void run_convert_job(ConvertJob job) {
  Outcome outcome;
  try {
    outcome = convert(job);
  } catch (const std::exception& e) {
    // Out of memory or no thread for the worker: still one final event.
    outcome = {Ending::failed, exception_text(e)};
  }
  const std::string output = job.req.output;
  const std::string input = job.req.input;
  const AppHandle app = job.app;
  const std::shared_ptr<ConvertState> state = job.state;
  // The job's own request and state reference are dropped; the local copies carry what the ending
  // needs.
  job = ConvertJob{app, nullptr, {}};

  // Cleared before the final event, so a listener reacting to that event can already start another
  // conversion.
  state->busy.exchange(false);
  // A target that is the source itself is never deleted.
  const bool output_is_input = names_same_file(input, output);
  switch (outcome.ending) {
    case Ending::failed:
      // A failed removal is ignored; the error event is still sent.
      if (!output_is_input) (void)platform::remove_file(path_from_utf8(output));
      emit_quietly(app, EVENT_CONVERT_ERROR, outcome.message);
      break;
    case Ending::cancelled:
      if (!output_is_input) (void)platform::remove_file(path_from_utf8(output));
      emit_quietly(app, EVENT_CONVERT_CANCELLED, output);
      break;
    case Ending::done: {
      nlohmann::ordered_json d;
      d["output"] = output;
      d["frames"] = outcome.frames;
      d["elapsed_sec"] = outcome.elapsed_sec;
      emit_quietly(app, EVENT_CONVERT_DONE, d);
      break;
    }
  }
}

std::thread spawn_convert_job(ConvertJob job) {
  // The lambda is mutable so the captured job can be moved into run_convert_job.
  return std::thread([j = std::move(job)]() mutable { run_convert_job(std::move(j)); });
}

}  // namespace tv
