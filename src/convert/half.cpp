#include "convert/half.h"

#include <array>
#include <memory>

#include <onnxruntime_cxx_api.h>

namespace tv {
namespace {

// All 65,536 halves as f32 (256 KiB), built on first use.
const float* half_table() {
  static const std::unique_ptr<float[]> table = [] {
    auto t = std::make_unique<float[]>(65536);
    for (uint32_t b = 0; b < 65536; ++b) {
      t[b] = Ort::Float16_t::FromBits(static_cast<uint16_t>(b)).ToFloat();
    }
    return t;
  }();
  return table.get();
}

}  // namespace

uint16_t float_to_half(float value) {
  const Ort::Float16_t h(value);
  static_assert(sizeof(h) == sizeof(uint16_t));
  return h.val;
}

float half_to_float(uint16_t bits) { return Ort::Float16_t::FromBits(bits).ToFloat(); }

void halves_to_floats(const uint16_t* in, size_t count, float* out) {
  const float* table = half_table();
  for (size_t i = 0; i < count; ++i) out[i] = table[in[i]];
}

}  // namespace tv
