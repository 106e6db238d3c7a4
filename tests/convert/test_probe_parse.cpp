// The probe's report parser and the encoder's rate text.
#include <gtest/gtest.h>

#include "convert/ffmpeg_args.h"
#include "convert/probe.h"

namespace tv {
namespace {

// A complete stream line as FFmpeg prints it. The size token 1920x1080 comes after colour details
// in parentheses, and the rate is the number before "fps", not the one before "tbr".
const char* STREAM_LINE =
    "  Stream #0:0[0x1](und): Video: h264 (High), yuv420p(tv, bt709, progressive), 1920x1080 [SAR 1:1 "
    "DAR 16:9], 23.98 fps, 23.98 tbr, 90k tbn (default)";

// The expected seconds are hours*3600 + minutes*60 + seconds, so 00:01:02.50 gives 60 + 2.5 =
// 62.5. A part that does not read as a number counts as 0, so 01:xx:10.0 gives 3600 + 0 + 10. A
// wrong number of parts, N/A, inf or no "Duration:" at all gives 0 in total.
TEST(ProbeDuration, Forms) {
  struct Case {
    const char* report;
    double seconds;
  };
  const Case cases[] = {
      {"  Duration: 00:01:02.50, start: 0.000000, bitrate: 1 kb/s", 62.5},
      {"  Duration: N/A, start: 0.000000", 0},
      {"  Duration: 01:xx:10.0, start: 0", 3610},
      {"no duration here", 0},
      {"Duration: 00:00:10", 10},                   // no comma: to the end
      {"Duration:\n 00:00:04.00\n, start", 4},       // runs across line ends
      {"Duration: 1:2, start", 0},                  // two parts
      {"Duration: 1:2:3:4, start", 0},              // four parts
      {"Duration:  +00 : 00 : 1e1 , x", 10},        // sign, spaces, exponent
      {"Duration: 00:00:inf, x", 0},                // not decimal notation
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(parse_duration(c.report), c.seconds) << c.report;
}

TEST(ProbeReport, StreamLineExample) {
  // This report mixes \n and \r\n line ends, which must not spoil the size or rate tokens.
  const std::string report = std::string("Input #0, mov,mp4\n  Duration: 00:00:10.00, start: 0.0\r\n") +
                             STREAM_LINE + "\r\n";
  auto p = parse_probe_report(report);
  ASSERT_TRUE(p) << p.error();
  EXPECT_EQ(p.value().width, 1920u);
  EXPECT_EQ(p.value().height, 1080u);
  EXPECT_DOUBLE_EQ(p.value().fps, 23.98);
  EXPECT_EQ(p.value().frames, 240u);  // 239.8 rounded
}

// An empty error means success. Otherwise only the error text is compared. When no "fps" figure is
// readable, or it is zero, the rate falls back to 23.976, so one second gives 23.976 frames,
// rounded to 24. Without a duration the frame count is 0.
TEST(ProbeReport, Table) {
  struct Case {
    const char* name;
    std::string report;
    std::string error;  // empty: success
    uint64_t width, height;
    double fps;
    uint64_t frames;
  };
  // Only the first "Video:" line is searched: the metadata row fails even though a later line has
  // a size, and the cover row keeps 600x600 with the fallback rate. Size tokens 15x1080 and 0x1
  // are passed over. 16x16x3 splits at its first x, leaving "16x3" as a height that is no number,
  // so 20x20 is taken. 0.5 s at 5 fps is 2.5, rounded up to 3.
  const Case cases[] = {
      {"15x1080 skipped, 16x16 taken", "Duration: 00:00:02.00,\n Video: raw, 15x1080, 16x16, 25 fps", "", 16,
       16, 25, 50},
      {"cover picture first", "Duration: 00:00:01.00,\nStream #0:0: Video: mjpeg, 600x600, 90k tbr\n"
       "Stream #0:1: Video: h264, 1280x720, 30 fps", "", 600, 600, 23.976, 24},
      {"metadata line without size", "Duration: 00:00:01.00,\n    title: Video: my trip\n Video: h264, 640x360",
       "Could not determine video resolution.", 0, 0, 0, 0},
      {"no fps", "Duration: 00:00:01.00,\n Video: h264, 640x360, 90k tbn", "", 640, 360, 23.976, 24},
      {"zero fps", "Duration: 00:00:01.00,\n Video: h264, 640x360, 0 fps", "", 640, 360, 23.976, 24},
      {"unreadable fps", "Duration: 00:00:01.00,\n Video: h264, 640x360, 1.2.3 fps", "", 640, 360, 23.976, 24},
      {"no video", "Duration: 00:00:01.00,\n Audio: aac", "No video stream found in file.", 0, 0, 0, 0},
      {"no duration", "Video: h264, 640x360, 25 fps", "", 640, 360, 25, 0},
      {"stream number 0x1 is no size", "Video: h264 [0x1], 0x1, 25 fps", "Could not determine video resolution.",
       0, 0, 0, 0},
      {"plus sign and large", "Video: h264, +99999x+16, 25 fps", "", 99999, 16, 25, 0},
      {"half rounds away", "Duration: 00:00:00.50,\n Video: h264, 640x360, 5 fps", "", 640, 360, 5, 3},
      {"first x splits", "Video: h264, 16x16x3, 20x20, 25 fps", "", 20, 20, 25, 0},
  };
  // An error case stops after its text check, since the other fields hold nothing to compare.
  for (const auto& c : cases) {
    auto p = parse_probe_report(c.report);
    if (!c.error.empty()) {
      ASSERT_FALSE(p) << c.name;
      EXPECT_EQ(p.error(), c.error) << c.name;
      continue;
    }
    ASSERT_TRUE(p) << c.name << ": " << p.error();
    EXPECT_EQ(p.value().width, c.width) << c.name;
    EXPECT_EQ(p.value().height, c.height) << c.name;
    EXPECT_DOUBLE_EQ(p.value().fps, c.fps) << c.name;
    EXPECT_EQ(p.value().frames, c.frames) << c.name;
  }
}

// 99999999999999 hours times 1e300 fps is far past 2^64, so the count is expected to clamp at
// UINT64_MAX.
TEST(ProbeReport, FrameCountSaturates) {
  auto p = parse_probe_report("Duration: 99999999999999:00:00.00,\n Video: h264, 640x360, 1e300 fps");
  ASSERT_TRUE(p);
  EXPECT_EQ(p.value().frames, UINT64_MAX);
}

// The index points at the space before the unit, and the result is the run of number characters
// that ends just before it. Index 8 in "a, 23.98 fps" yields "23.98"; "x" yields an empty string.
TEST(NumberBefore, Runs) {
  EXPECT_EQ(number_before("a, 23.98 fps", 8), "23.98");
  EXPECT_EQ(number_before("a, x fps", 4), "");
  EXPECT_EQ(number_before("25 fps", 2), "25");
}

// The duration is derived from the rounded frame count and the rate, 240 / 23.976 ≈ 10.01 s. The
// JSON keys come out in the order frames, width, height, fps, duration_sec.
TEST(ProbeInfo, DurationFromRoundedCount) {
  const auto info = probe_info(VideoProbe{1920, 1080, 23.976, 240});
  EXPECT_DOUBLE_EQ(info.duration_sec, 240 / 23.976);
  EXPECT_EQ(to_json(info).dump(),
            R"({"frames":240,"width":1920,"height":1080,"fps":23.976,"duration_sec":)" +
                nlohmann::json(240 / 23.976).dump() + "}");
}

// Rates near 23.976, 29.97, 47.952 and 59.94 are written as N000/1001 fractions. Other rates keep
// their plain decimal text. The windows around 24 and 23.976 overlap: 24.03 is nearer 24, while
// 23.95 is nearer 23.976. The window around 50 ends between 50.059 and 50.06.
TEST(FfmpegRate, Table) {
  struct Case {
    double fps;
    const char* text;
  };
  const Case cases[] = {
      {25, "25"},           {29.97, "30000/1001"}, {23.98, "24000/1001"}, {59.94, "60000/1001"},
      {60, "60"},           {12.5, "12.5"},        {15, "15"},            {23.976, "24000/1001"},
      // The overlapping windows: the nearer row wins.
      {24, "24"},           {30, "30"},            {48, "48"},            {47.952, "48000/1001"},
      {23.95, "24000/1001"}, {24.03, "24"},        {29.99, "30"},         {50.059, "50"},
      {50.06, "50.06"},     {1000, "1000"},        {0.1, "0.1"},
  };
  for (const auto& c : cases) EXPECT_EQ(ffmpeg_rate(c.fps), c.text) << c.fps;
}

// The encoder reads raw rgb24 frames on standard input at twice the given width, so 640x360
// becomes -s 1280x360. Audio comes from the source only when it has any ("1:a?"). A decode limit
// is placed as -t before -i, so it bounds the input.
TEST(FfmpegArgs, ExactLists) {
  using V = std::vector<std::string>;
#ifdef _WIN32
  // File names reach FFmpeg in the verbatim form: every name as written.
  const std::string in = "C:\\v\\x.\\in put.mp4", in_seen = "\\\\?\\C:\\v\\x.\\in put.mp4";
  // Forward slashes come back as backslashes under the same prefix.
  const std::string out = "C:/v/con.3D.mkv", out_seen = "\\\\?\\C:\\v\\con.3D.mkv";
#else
  // Elsewhere names pass through unchanged, with their spaces and trailing dots.
  const std::string in = "/v/x./in put.mp4", in_seen = in;
  const std::string out = "/v/con.3D.mkv", out_seen = out;
#endif
  EXPECT_EQ(probe_args(in), (V{"-hide_banner", "-i", in_seen}));
  EXPECT_EQ(decode_args(in), (V{"-v", "error", "-i", in_seen, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"}));
  EXPECT_EQ(decode_args(in, 8),
            (V{"-v", "error", "-t", "8", "-i", in_seen, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"}));
  EXPECT_EQ(encode_args(640, 360, "30000/1001", in, out),
            (V{"-y", "-v", "error", "-f", "rawvideo", "-pix_fmt", "rgb24", "-s", "1280x360", "-r",
               "30000/1001", "-i", "-", "-i", in_seen, "-map", "0:v", "-map", "1:a?", "-c:v", "libx264",
               "-preset", "medium", "-crf", "18", "-pix_fmt", "yuv420p", "-c:a", "aac", "-ac", "2",
               "-b:a", "256k", "-shortest", out_seen}));
}

}  // namespace
}  // namespace tv
