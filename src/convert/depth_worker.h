#pragma once
// The depth inference worker: reads the decoder's raw frames, runs the depth
// model on each (ONNX Runtime) and hands frame + depth map to the job.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "common/result.h"
#include "convert/child_process.h"
#include "convert/depth_frame.h"
#include "convert/depth_session.h"
#include "convert/frame_queue.h"
#include "convert/job_states.h"

namespace tv {

inline constexpr const char* DEPTH_INPUT_NAME = "pixel_values";
inline constexpr const char* DEPTH_OUTPUT_NAME = "predicted_depth";

struct DepthJob {
  FrameSender<DepthFrame> sender;
  std::filesystem::path model;
  std::shared_ptr<ConvertState> state;  // only `cancel` is read
  PipeEnd decoder;                      // the decoder's standard output; closed at the end
  uint64_t bytes_per_frame = 0;
  uint64_t width = 0;
  uint64_t height = 0;
  DepthRuntimePlan plan = default_depth_plan();  // used on the CPU provider
  std::function<void(const DepthSetup&)> on_setup = {};  // told once the sessions are made
};

// Runs until the decoder's output ends, the receiver goes, a cancel, or the
// first failure (the error text).
Status depth_worker(DepthJob job);

// The worker on its own thread; join() gives its result.
class DepthWorkerThread {
 public:
  explicit DepthWorkerThread(DepthJob job);
  DepthWorkerThread(const DepthWorkerThread&) = delete;
  DepthWorkerThread& operator=(const DepthWorkerThread&) = delete;
  ~DepthWorkerThread();
  Status join();

 private:
  std::optional<Status> result_;
  std::thread thread_;
};

// The model input for one 518 x 518 RGB picture: three planes of halves,
// ((byte / 255) - mean) / std per channel.
void fill_depth_input(const uint8_t* rgb518, uint16_t* input);
uint16_t depth_input_value(int channel, uint8_t byte);

}  // namespace tv
