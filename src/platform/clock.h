#pragma once
#include <cstdint>

namespace tv::platform {

// 100-nanosecond ticks between 1601-01-01 and 1970-01-01 UTC.
inline constexpr uint64_t TICKS_1601_TO_1970 = 116444736000000000ULL;

// The precise wall clock as 100-nanosecond ticks since 1601-01-01 UTC.
uint64_t precise_ticks_since_1601();

}  // namespace tv::platform
