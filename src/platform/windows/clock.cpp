#include "platform/clock.h"

#include <windows.h>

namespace tv::platform {

uint64_t precise_ticks_since_1601() {
  FILETIME ft{};
  GetSystemTimePreciseAsFileTime(&ft);
  return (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

}  // namespace tv::platform
