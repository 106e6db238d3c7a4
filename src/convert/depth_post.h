#pragma once
// Turns a frame and its 518 x 518 depth map into one side-by-side stereo frame
// (left view | right view, 2W x H RGB24). The arithmetic is plain f32 in a
// fixed order; the row loops run on the TBB pool and give the same bytes
// however the rows are split.
#include <cstdint>
#include <optional>
#include <vector>

#include "convert/depth_frame.h"

namespace tv {

struct DepthPostState {
  uint64_t width = 0;
  uint64_t height = 0;
  float disparity = 0;
  uint64_t radius = 0;
  std::optional<std::vector<float>> previous;  // smoothed map of the last frame, before its blur
  std::vector<float> scratch;                  // W x H, the blur's intermediate
  std::vector<float> scaled;                   // W x H, this frame's map (reused)
  std::vector<float> blurred;                  // W x H, this frame's blurred map (reused)
  std::vector<uint8_t> output;                 // W x H x 6, rewritten every frame
};

DepthPostState make_depth_post_state(uint64_t width, uint64_t height, float disparity);

// disparity x 0.4, rounded half away from zero, kept within 4 ... 20.
uint64_t blur_radius(float disparity);

// Rounds half away from zero (exact for |v| < 2^31).
int32_t round_half_away(float v);

// Bilinear scaling of the 518 x 518 map to W x H, sampling at pixel corners.
std::vector<float> resize_depth(const float* depth518, uint64_t width, uint64_t height);
void resize_depth_rows(const float* depth518, uint64_t width, uint64_t height, uint64_t row_begin,
                       uint64_t row_end, float* out);

// To 0 ... 1 by the map's own minimum and range (NaN values ignored).
void normalise_depth(std::vector<float>& map);

// v = prev x 0.3 + v x 0.7, element by element.
void smooth_depth(std::vector<float>& map, const std::vector<float>& previous);

// Two passes of horizontal then vertical running-sum box blur with edge
// repetition; maps narrower or lower than 2 are left alone.
void box_blur(std::vector<float>& map, uint64_t width, uint64_t height, uint64_t radius,
              std::vector<float>& scratch);

// Shifts each pixel by ((depth - 0.45) x disparity) x 0.5: left view samples
// at x - shift, right view at x + shift, linearly interpolated.
void compose_sbs_rows(uint64_t width, uint64_t height, const float* map, float disparity,
                      const uint8_t* rgb, uint8_t* output);
void compose_sbs_row(uint64_t width, uint64_t height, uint64_t y, const float* map, float disparity,
                     const uint8_t* rgb, uint8_t* output);

// The whole chain for one frame; fills state.output and updates state.previous.
void process_depth_frame(DepthPostState& state, const DepthFrame& frame);

}  // namespace tv
