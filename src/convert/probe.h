#pragma once
// Frame size, rate and count of a video, read from FFmpeg's report.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "common/time_limit.h"

namespace tv {

struct VideoProbe {
  uint64_t width = 0;
  uint64_t height = 0;
  double fps = 0;  // always > 0
  uint64_t frames = 0;
};

// The answer of convert_probe.
struct ProbeInfo {
  uint64_t frames = 0;
  uint64_t width = 0;
  uint64_t height = 0;
  double fps = 0;
  double duration_sec = 0;
};

inline constexpr double DEFAULT_FPS = 23.976;

inline constexpr std::chrono::seconds PROBE_TIME_LIMIT{30};

// Runs FFmpeg's probe form and parses its report; blocks until FFmpeg exits,
// at most `limit` (then FFmpeg is stopped and the error says so).
Result<VideoProbe> probe_video(const std::filesystem::path& ffmpeg, const std::string& input,
                               std::chrono::seconds limit = PROBE_TIME_LIMIT);

// The parsing half of probe_video, on the report text (valid UTF-8).
Result<VideoProbe> parse_probe_report(std::string_view report);

// Seconds after the first "Duration:" (h:m:s), 0 when missing or malformed.
double parse_duration(std::string_view report);

// The run of ASCII digits and '.' ending right before `pos`.
std::string_view number_before(std::string_view line, size_t pos);

// A decimal floating-point number ([+-]digits[.digits][e[+-]digits]), or
// nothing for any other text (no "inf", "nan" or hex).
bool parse_decimal(std::string_view text, double& value);

// The encoder's "-r" text for a probed rate.
std::string ffmpeg_rate(double fps);

ProbeInfo probe_info(const VideoProbe& probe);
nlohmann::ordered_json to_json(const ProbeInfo& info);

}  // namespace tv
