#include "convert/pipeline.h"

#include "convert/child_process.h"
#include "convert/depth_post.h"
#include "convert/depth_worker.h"
#include "convert/ffmpeg_args.h"
#include "convert/frame_queue.h"

namespace tv {

double seconds_between(std::chrono::steady_clock::time_point from,
                       std::chrono::steady_clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

Result<PipelineResult> run_pipeline(const PipelineRun& run, const AfterFrame& after_frame) {
  const uint64_t w = run.probe.width, h = run.probe.height;

  auto decoder = spawn_child(run.ffmpeg, decode_args(run.input, run.seconds), Stdio::inherit,
                             Stdio::pipe, Stdio::inherit);
  if (!decoder) return error("decode spawn: " + decoder.error());
  auto encoder = spawn_child(run.ffmpeg,
                             encode_args(w, h, ffmpeg_rate(run.probe.fps), run.input, run.output),
                             Stdio::pipe, Stdio::inherit, Stdio::inherit);
  if (!encoder) {
    // The decoder ends by itself once its next write fails.
    decoder.value().stdout_pipe.close();
    return error("encode spawn: " + encoder.error());
  }

  auto [sender, receiver] = make_frame_channel<DepthFrame>(FRAME_QUEUE_CAPACITY);
  DepthWorkerThread worker(DepthJob{std::move(sender), run.model, run.state,
                                    std::move(decoder.value().stdout_pipe), w * h * 3, w, h, run.plan,
                                    run.on_setup});

  PipelineResult result;
  try {
    DepthPostState post = make_depth_post_state(w, h, run.disparity);
    result.start = std::chrono::steady_clock::now();
    while (auto frame = receiver.receive()) {
      process_depth_frame(post, *frame);
      if (!encoder.value().stdin_pipe.write_all(post.output.data(), post.output.size())) break;
      ++result.done;
      if (after_frame) after_frame(result.done, result.start);
    }
  } catch (...) {
    // The worker is joined on the way out: a worker waiting on a full queue
    // must see its receiver gone first, or the join never returns.
    receiver.reset();
    encoder.value().stdin_pipe.close();
    throw;
  }

  receiver.reset();                     // a worker still sending gives up
  encoder.value().stdin_pipe.close();   // the encoder finishes the file
  result.cancelled = run.state->cancel.load();
  result.worker = worker.join();
  wait_child(encoder.value());
  wait_child(decoder.value());
  result.end = std::chrono::steady_clock::now();
  return result;
}

}  // namespace tv
