#pragma once
// Half-precision conversion: from f32 rounding to nearest, ties to even
// (beyond the range: infinity), and back exactly.
#include <cstddef>
#include <cstdint>

namespace tv {

uint16_t float_to_half(float value);
float half_to_float(uint16_t bits);
// Converts `count` halves; table-driven, the same values as half_to_float.
void halves_to_floats(const uint16_t* in, size_t count, float* out);

}  // namespace tv
