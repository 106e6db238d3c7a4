#include "convert/probe.h"

#include <array>
#include <charconv>
#include <cmath>
#include <vector>

#include "common/unicode.h"
#include "convert/child_process.h"
#include "convert/ffmpeg_args.h"

namespace tv {
namespace {

size_t utf8_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead >> 5) == 0x6) return 2;
  if ((lead >> 4) == 0xE) return 3;
  if ((lead >> 3) == 0x1E) return 4;
  return 1;
}

// Trims Unicode white space at both ends.
std::string_view trim(std::string_view s) {
  while (!s.empty()) {
    const size_t n = std::min(utf8_length(static_cast<unsigned char>(s.front())), s.size());
    if (!is_blank(s.substr(0, n))) break;
    s.remove_prefix(n);
  }
  while (!s.empty()) {
    size_t start = s.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    if (!is_blank(s.substr(start))) break;
    s.remove_suffix(s.size() - start);
  }
  return s;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Optional '+', then one or more digits, within u64.
bool parse_unsigned(std::string_view text, uint64_t& value) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  for (char c : text) {
    if (!is_digit(c)) return false;
  }
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

// The first token shaped WxH with both sides above 15.
bool find_size(std::string_view line, uint64_t& width, uint64_t& height) {
  size_t start = 0;
  for (size_t i = 0; i <= line.size(); ++i) {
    const bool separator = i == line.size() || line[i] == ' ' || line[i] == ',' ||
                           line[i] == '[' || line[i] == ']';
    if (!separator) continue;
    std::string_view token = line.substr(start, i - start);
    start = i + 1;
    const size_t x = token.find('x');
    if (x == std::string_view::npos) continue;
    uint64_t w = 0, h = 0;
    if (parse_unsigned(token.substr(0, x), w) && parse_unsigned(token.substr(x + 1), h) && w > 15 &&
        h > 15) {
      width = w;
      height = h;
      return true;
    }
  }
  return false;
}

uint64_t round_to_count(double v) {
  const double r = std::round(v);  // halves away from zero
  if (!(r > 0)) return 0;          // negative and NaN
  if (r >= 18446744073709551616.0) return UINT64_MAX;
  return static_cast<uint64_t>(r);
}

struct RateRow {
  double value;
  const char* text;
};
constexpr std::array<RateRow, 10> RATE_TABLE{{{23.976, "24000/1001"},
                                              {24, "24"},
                                              {25, "25"},
                                              {29.97, "30000/1001"},
                                              {30, "30"},
                                              {47.952, "48000/1001"},
                                              {48, "48"},
                                              {50, "50"},
                                              {59.94, "60000/1001"},
                                              {60, "60"}}};

}  // namespace

bool parse_decimal(std::string_view text, double& value) {
  size_t i = 0;
  const size_t n = text.size();
  if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
  const size_t mantissa = i;
  size_t digits = 0;
  while (i < n && is_digit(text[i])) ++i, ++digits;
  if (i < n && text[i] == '.') {
    ++i;
    while (i < n && is_digit(text[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    size_t exp_digits = 0;
    while (i < n && is_digit(text[i])) ++i, ++exp_digits;
    if (exp_digits == 0) return false;
  }
  if (i != n) return false;
  // from_chars takes no leading '+'.
  const bool negative = text.front() == '-';
  std::string_view body = text.substr(mantissa);
  double v = 0;
  auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), v);
  if (end != body.data() + body.size()) return false;
  if (ec == std::errc::result_out_of_range) {
    // Overflow reads as infinity and underflow as zero, as usual.
    v = 0;
    for (char c : body) {
      if (c == 'e' || c == 'E') break;
      if (c >= '1' && c <= '9') v = HUGE_VAL;
    }
    const size_t e = body.find_first_of("eE");
    if (v != 0 && e != std::string_view::npos && body.substr(e + 1).find('-') != std::string_view::npos)
      v = 0;
  } else if (ec != std::errc()) {
    return false;
  }
  value = negative ? -v : v;
  return true;
}

double parse_duration(std::string_view report) {
  const size_t at = report.find("Duration:");
  if (at == std::string_view::npos) return 0;
  std::string_view rest = report.substr(at + 9);
  const size_t comma = rest.find(',');
  if (comma != std::string_view::npos) rest = rest.substr(0, comma);
  rest = trim(rest);
  std::vector<std::string_view> parts;
  for (;;) {
    const size_t colon = rest.find(':');
    parts.push_back(rest.substr(0, colon));
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  if (parts.size() != 3) return 0;
  double hms[3] = {0, 0, 0};
  for (int i = 0; i < 3; ++i) {
    if (!parse_decimal(trim(parts[i]), hms[i])) hms[i] = 0;
  }
  return hms[0] * 3600 + hms[1] * 60 + hms[2];
}

std::string_view number_before(std::string_view line, size_t pos) {
  size_t start = std::min(pos, line.size());
  const size_t end = start;
  while (start > 0 && (is_digit(line[start - 1]) || line[start - 1] == '.')) --start;
  return line.substr(start, end - start);
}

Result<VideoProbe> parse_probe_report(std::string_view report) {
  const double duration = parse_duration(report);

  std::string_view video_line;
  bool found = false;
  for (size_t start = 0; start <= report.size();) {
    size_t end = report.find('\n', start);
    if (end == std::string_view::npos) end = report.size();
    std::string_view line = report.substr(start, end - start);
    if (!line.empty() && line.back() == '\r' && end < report.size()) line.remove_suffix(1);
    if (line.find("Video:") != std::string_view::npos) {
      video_line = line;
      found = true;
      break;
    }
    start = end + 1;
  }
  if (!found) return error("No video stream found in file.");

  VideoProbe probe;
  if (!find_size(video_line, probe.width, probe.height)) {
    return error("Could not determine video resolution.");
  }

  double fps = 0;
  const size_t fps_at = video_line.find(" fps");
  if (fps_at != std::string_view::npos && !parse_decimal(number_before(video_line, fps_at), fps)) {
    fps = 0;
  }
  probe.fps = fps > 0 ? fps : DEFAULT_FPS;  // NaN fails the test too
  probe.frames = round_to_count(duration * probe.fps);
  return probe;
}

Result<VideoProbe> probe_video(const std::filesystem::path& ffmpeg, const std::string& input,
                               std::chrono::seconds limit) {
  auto child = spawn_child(ffmpeg, probe_args(input), Stdio::null_device, Stdio::null_device, Stdio::pipe);
  if (!child) return error("ffmpeg probe failed to start: " + child.error());
  std::string report;
  if (!finish_child_within(child.value(), child.value().stderr_pipe, report, limit))
    return error(no_answer_text("ffmpeg probe", limit));
  return parse_probe_report(to_valid_utf8(report));
}

std::string ffmpeg_rate(double fps) {
  // Neighbouring rows overlap (23.976 and 24, 29.97 and 30, 47.952 and 48):
  // the nearer row wins, so that 24 fps stays 24 and is not slowed to 23.976.
  const RateRow* best = nullptr;
  double best_distance = 0;
  for (const auto& row : RATE_TABLE) {
    const double distance = std::fabs(fps - row.value);
    if (distance < 0.06 && (best == nullptr || distance < best_distance)) {
      best = &row;
      best_distance = distance;
    }
  }
  if (best) return best->text;
  char text[400];
  auto [end, ec] = std::to_chars(text, text + sizeof text, fps, std::chars_format::fixed);
  if (ec != std::errc()) return "0";
  return std::string(text, end);
}

ProbeInfo probe_info(const VideoProbe& probe) {
  ProbeInfo info;
  info.frames = probe.frames;
  info.width = probe.width;
  info.height = probe.height;
  info.fps = probe.fps;
  info.duration_sec = probe.fps > 0 ? static_cast<double>(probe.frames) / probe.fps : 0.0;
  return info;
}

nlohmann::ordered_json to_json(const ProbeInfo& info) {
  nlohmann::ordered_json j;
  j["frames"] = info.frames;
  j["width"] = info.width;
  j["height"] = info.height;
  j["fps"] = info.fps;
  j["duration_sec"] = info.duration_sec;
  return j;
}

}  // namespace tv
