// The parser of FFmpeg's probe report, on any text as the probe passes it on
// (made valid UTF-8), and what is derived from its result.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/unicode.h"
#include "convert/probe.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string report = tv::to_valid_utf8(std::string_view(reinterpret_cast<const char*>(data), size));
  const auto probe = tv::parse_probe_report(report);
  if (!probe) {
    FUZZ_CHECK(!probe.error().empty());
    return 0;
  }
  const tv::VideoProbe& p = probe.value();
  FUZZ_CHECK(p.width > 15 && p.height > 15);
  FUZZ_CHECK(p.fps > 0);
  FUZZ_CHECK(report.find("Video:") != std::string::npos);

  const std::string rate = tv::ffmpeg_rate(p.fps);
  FUZZ_CHECK(!rate.empty());
  const tv::ProbeInfo info = tv::probe_info(p);
  FUZZ_CHECK(info.frames == p.frames && info.width == p.width && info.height == p.height);
  (void)tv::to_json(info).dump();
  return 0;
}
