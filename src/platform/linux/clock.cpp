/*
 * Reads the wall clock as 100-nanosecond ticks counted from 1601, clamped at zero.
 */
#include "platform/clock.h"

#include <ctime>

namespace tv::platform {

uint64_t precise_ticks_since_1601() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  const auto secs = static_cast<int64_t>(ts.tv_sec);
  // Seconds times ten million plus nanoseconds over 100: 1.5 s past 1970 gives 15000000 ticks.
  const int64_t ticks_since_1970 = secs * 10000000 + ts.tv_nsec / 100;
  const int64_t total = static_cast<int64_t>(TICKS_1601_TO_1970) + ticks_since_1970;
  return total < 0 ? 0 : static_cast<uint64_t>(total);
}

}  // namespace tv::platform
