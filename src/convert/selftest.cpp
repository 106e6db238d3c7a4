#include "convert/selftest.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "common/number_text.h"
#include "common/path_text.h"
#include "common/system_error_text.h"
#include "convert/job_states.h"
#include "convert/pipeline.h"
#include "convert/probe.h"
#include "convert/tool_paths.h"

namespace tv {
namespace {

constexpr uint64_t SELFTEST_SECONDS = 8;
constexpr float SELFTEST_DISPARITY = 40.0f;

// One write per line, so lines of other threads never cut into it.
void say(const std::string& text) {
  const std::string line = "[selftest] " + text + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

std::string one_decimal(double v) { return fixed_decimals(v, 1); }

uint64_t rounded_count(double v) {
  const double r = std::round(v);
  if (!(r > 0)) return 0;
  if (r >= 18446744073709551616.0) return UINT64_MAX;
  return static_cast<uint64_t>(r);
}

}  // namespace

void run_convert_selftest(SelfTestArgs args) {
  using Clock = std::chrono::steady_clock;
  say("resolved ffmpeg=" + args.ffmpeg);
  say("resolved model=" + args.model);
  const std::string output = args.input + ".selftest.3D.mkv";
  auto state = std::make_shared<ConvertState>();
  say("converting " + std::to_string(SELFTEST_SECONDS) + "s of " + args.input + " \u2026");

  try {
    auto probe = probe_video(path_from_utf8(args.ffmpeg), args.input);
    if (!probe) {
      say("ERROR: " + probe.error());
      return;
    }
    const uint64_t total = rounded_count(probe.value().fps * static_cast<double>(SELFTEST_SECONDS));

    Clock::time_point mark;
    bool first = true;
    auto report = [&](uint64_t done, Clock::time_point start) {
      if (first) {
        mark = start;
        first = false;
      }
      const auto now = Clock::now();
      if (now - mark < std::chrono::milliseconds(250)) return;
      const double rate = static_cast<double>(done) / std::max(seconds_between(start, now), 0.000001);
      if (done % 30 == 0) {
        say(std::to_string(done) + "/" + std::to_string(total) + " frames \u00b7 " + one_decimal(rate) +
            " fps");
      }
      mark = now;
    };

    PipelineRun run{path_from_utf8(args.ffmpeg), path_from_utf8(args.model), args.input, output,
                    SELFTEST_DISPARITY, SELFTEST_SECONDS, state, probe.value()};
    auto piped = run_pipeline(run, report);
    if (!piped) {
      say("ERROR: " + piped.error());
      return;
    }
    const PipelineResult& r = piped.value();
    if (!r.worker) {
      say("ERROR: " + r.worker.error());
      return;
    }
    const double secs = seconds_between(r.start, r.end);
    say("OK \u2014 " + std::to_string(r.done) + " frames in " + one_decimal(secs) + "s (" +
        one_decimal(static_cast<double>(r.done) / std::max(secs, 0.000001)) + " fps) -> " + output);
  } catch (const std::exception& e) {
    say("ERROR: " + exception_text(e));
  }
}

}  // namespace tv
