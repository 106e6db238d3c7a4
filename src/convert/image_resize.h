#pragma once
// RGB24 resize by convolution with the bilinear (triangle) filter whose
// support widens by the scale factor when shrinking, computed as Pillow's
// bilinear resample does (separable, 22-bit fixed-point weights, horizontal
// pass first, 8-bit intermediate).
#include <cstdint>
#include <vector>

#include "common/result.h"

namespace tv {

// The weights of one axis: per output position the first source index and
// its fixed-point weights.
struct ResizeAxis {
  uint32_t in_size = 0;
  uint32_t out_size = 0;
  uint32_t taps = 0;                 // weights per output position
  std::vector<uint32_t> first;       // out_size first source indices
  std::vector<uint32_t> count;       // out_size numbers of weights in use
  std::vector<int32_t> weights;      // out_size x taps
};

ResizeAxis make_resize_axis(uint32_t in_size, uint32_t out_size);

// Resizes the whole picture (no cropping; aspect not kept). The row loops
// run on the TBB pool. Fails for empty sizes or a short source.
class RgbResizer {
 public:
  RgbResizer(uint32_t in_width, uint32_t in_height, uint32_t out_width, uint32_t out_height);
  Status resize(const uint8_t* src, uint64_t src_bytes, uint8_t* dst);

 private:
  ResizeAxis horizontal_, vertical_;
  std::vector<uint8_t> between_;  // out_width x in_height x 3
};

}  // namespace tv
