#pragma once
// One decoded frame with the model's depth estimate for it.
#include <cstdint>
#include <vector>

namespace tv {

// Side of the model's square input and output.
inline constexpr uint32_t DEPTH_SIZE = 518;
inline constexpr size_t DEPTH_VALUES = size_t{DEPTH_SIZE} * DEPTH_SIZE;

struct DepthFrame {
  std::vector<uint8_t> rgb;  // W x H RGB24, rows packed, exactly as decoded
  std::vector<float> depth;  // at least 518 x 518 values, row-major
};

}  // namespace tv
