#pragma once
// The conversion pipeline shared by the job and the self-test: decoder ->
// depth worker -> post-processing -> encoder, after a successful probe.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/result.h"
#include "convert/depth_session.h"
#include "convert/job_states.h"
#include "convert/probe.h"

namespace tv {

struct PipelineRun {
  std::filesystem::path ffmpeg;
  std::filesystem::path model;
  std::string input;
  std::string output;
  float disparity = 0;
  std::optional<uint64_t> seconds;  // decode only this much of the input
  std::shared_ptr<ConvertState> state;
  VideoProbe probe;
  DepthRuntimePlan plan = default_depth_plan();
  std::function<void(const DepthSetup&)> on_setup = {};  // passed on to the depth worker
};

struct PipelineResult {
  Status worker = ok_status();  // the depth worker's result
  uint64_t done = 0;            // frames written to the encoder
  bool cancelled = false;       // `cancel` as read after the encoder's input was closed
  std::chrono::steady_clock::time_point start;
  std::chrono::steady_clock::time_point end;  // after both FFmpeg processes have exited
};

// Called after each frame written, with the count so far and the start instant.
using AfterFrame = std::function<void(uint64_t done, std::chrono::steady_clock::time_point start)>;

// An error only when FFmpeg cannot be started ("decode spawn: ...",
// "encode spawn: ..."); everything later is in the result. An exception from
// a frame step or from `after_frame` leaves only after the worker has ended.
Result<PipelineResult> run_pipeline(const PipelineRun& run, const AfterFrame& after_frame);

double seconds_between(std::chrono::steady_clock::time_point from,
                       std::chrono::steady_clock::time_point to);

}  // namespace tv
