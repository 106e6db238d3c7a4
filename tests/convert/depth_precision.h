#pragma once
// Two depth workers over the same clip, one per plan (the half-precision
// model as it is against its single-precision copy), compared frame by frame
// the way a conversion uses their maps: the per-frame normalised depth and
// the composed side-by-side frames. Shared by the tests and bench/convert.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "convert/child_process.h"
#include "convert/depth_post.h"
#include "convert/depth_worker.h"
#include "convert/ffmpeg_args.h"
#include "convert/frame_queue.h"
#include "convert/probe.h"

namespace tv::test {

struct PrecisionComparison {
  std::string error;  // empty when both workers ran to the end
  uint64_t frames = 0;
  double max_depth_difference = 0;  // normalised depth, largest anywhere in any frame
  double min_psnr = std::numeric_limits<double>::infinity();  // composed frames, worst frame (dB)
  double mean_psnr = 0;                                       // over the frames that differ at all
  uint64_t differing_frames = 0;  // frames whose raw depth maps are not identical
  DepthSetup reference, candidate;
};

// Peak signal-to-noise ratio of two byte images; infinite when equal.
inline double psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    const double d = static_cast<double>(a[i]) - static_cast<double>(b[i]);
    sum += d * d;
  }
  if (sum == 0) return std::numeric_limits<double>::infinity();
  return 10.0 * std::log10(255.0 * 255.0 / (sum / static_cast<double>(a.size())));
}

// The clip's first `seconds` through both plans; `disparity` as a conversion's.
inline PrecisionComparison compare_precisions(const std::filesystem::path& ffmpeg, const std::filesystem::path& model,
                                              const std::string& clip, uint64_t seconds,
                                              const DepthRuntimePlan& reference_plan,
                                              const DepthRuntimePlan& candidate_plan, float disparity = 40.0f) {
  PrecisionComparison result;
  auto probe = probe_video(ffmpeg, clip);
  if (!probe) return result.error = "probe: " + probe.error(), result;
  const uint64_t w = probe.value().width, h = probe.value().height;

  struct Side {
    std::optional<FrameReceiver<DepthFrame>> receiver;
    std::unique_ptr<DepthWorkerThread> worker;
    std::optional<ChildProcess> decoder;
    DepthPostState post;
  };
  Side sides[2];
  const DepthRuntimePlan* plans[2] = {&reference_plan, &candidate_plan};
  DepthSetup* setups[2] = {&result.reference, &result.candidate};
  for (int i = 0; i < 2; ++i) {
    auto decoder = spawn_child(ffmpeg, decode_args(clip, seconds), Stdio::inherit, Stdio::pipe, Stdio::inherit);
    if (!decoder) return result.error = "decode spawn: " + decoder.error(), result;
    auto [sender, receiver] = make_frame_channel<DepthFrame>(FRAME_QUEUE_CAPACITY);
    sides[i].receiver.emplace(std::move(receiver));
    DepthJob job{std::move(sender), model, std::make_shared<ConvertState>(),
                 std::move(decoder.value().stdout_pipe), w * h * 3, w, h, *plans[i],
                 [setup = setups[i]](const DepthSetup& s) { *setup = s; }};
    sides[i].decoder.emplace(std::move(decoder.value()));
    sides[i].worker = std::make_unique<DepthWorkerThread>(std::move(job));
    sides[i].post = make_depth_post_state(w, h, disparity);
  }

  double psnr_sum = 0;
  uint64_t finite = 0;
  for (;;) {
    auto a = sides[0].receiver->receive();
    auto b = sides[1].receiver->receive();
    if (!a || !b) break;
    ++result.frames;
    if (a->depth != b->depth) ++result.differing_frames;
    auto na = resize_depth(a->depth.data(), w, h), nb = resize_depth(b->depth.data(), w, h);
    normalise_depth(na);
    normalise_depth(nb);
    for (size_t p = 0; p < na.size(); ++p)
      result.max_depth_difference =
          std::max(result.max_depth_difference, std::fabs(static_cast<double>(na[p]) - static_cast<double>(nb[p])));
    process_depth_frame(sides[0].post, *a);
    process_depth_frame(sides[1].post, *b);
    const double p = psnr(sides[0].post.output, sides[1].post.output);
    result.min_psnr = std::min(result.min_psnr, p);
    if (std::isfinite(p)) psnr_sum += p, ++finite;
  }
  result.mean_psnr = finite ? psnr_sum / static_cast<double>(finite) : std::numeric_limits<double>::infinity();
  for (auto& side : sides) {
    side.receiver.reset();  // a worker still sending gives up
    const Status worker = side.worker->join();
    if (!worker && result.error.empty()) result.error = worker.error();
    wait_child(*side.decoder);
  }
  return result;
}

}  // namespace tv::test
