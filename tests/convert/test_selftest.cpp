// The self-test's lines and output, run in this process with standard output
// captured.
#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#include <sys/stat.h>
#else
#include <unistd.h>
#endif

#include <fstream>
#include <regex>
#include <sstream>

#include "common/path_text.h"
#include "convert/probe.h"
#include "convert/selftest.h"
#include "convert/tool_paths.h"
#include "convert_test_support.h"

namespace tv {
namespace {

using namespace tv::test;

// Points descriptor 1 at a file for one self-test run and returns the lines it printed. Standard
// output is flushed before the swap, so earlier buffered text is not caught. It is flushed again
// before restoring, so the run's own text lands in the file. The saved copy of descriptor 1 then
// puts the original output back.
std::vector<std::string> run_captured(const SelfTestArgs& args, const fs::path& capture) {
  std::fflush(stdout);
  const int saved = dup(1);
#ifdef _WIN32
  const int file = _wopen(capture.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
  const int file = open(capture.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
#endif
  dup2(file, 1);
  // After dup2, descriptor 1 keeps the file open, so this descriptor is no longer needed.
  close(file);
  run_convert_selftest(args);
  std::fflush(stdout);
  dup2(saved, 1);
  close(saved);
  std::ifstream in(capture);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The 10 s clip is cut to 8 s, which the OK line reports as 200 frames. Each progress line between
// the three header lines and the last one must report a multiple of 30 frames.
TEST(SelfTest, ConvertsTheFirstEightSeconds) {
  TempDir tmp;
  const fs::path input = tmp.path / "clip.mp4";
  fs::copy_file(fixture("clip_10s.mp4"), input);
  const SelfTestArgs args{system_ffmpeg().string(), fixture("depth_contract.onnx").string(), input.string()};
  const auto lines = run_captured(args, tmp.path / "stdout.txt");
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0], "[selftest] resolved ffmpeg=" + args.ffmpeg);
  EXPECT_EQ(lines[1], "[selftest] resolved model=" + args.model);
  EXPECT_EQ(lines[2], "[selftest] converting 8s of " + args.input + " \u2026");
  const std::regex progress(R"(\[selftest\] (\d+)/200 frames \xC2\xB7 \d+\.\d fps)");
  for (size_t i = 3; i + 1 < lines.size(); ++i) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[i], m, progress)) << lines[i];
    EXPECT_EQ(std::stoi(m[1]) % 30, 0) << lines[i];
  }
  const std::string output = args.input + ".selftest.3D.mkv";
  // Regex metacharacters in the output path, such as its dots, are escaped so the name matches
  // literally.
  const std::regex ok(R"(\[selftest\] OK \xE2\x80\x94 200 frames in \d+\.\ds \(\d+\.\d fps\) -> )" +
                      std::regex_replace(output, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)"));
  EXPECT_TRUE(std::regex_match(lines.back(), ok)) << lines.back();
#ifdef _WIN32
  // No ffprobe here: the same FFmpeg's probe reads the result back.
  const auto probed = probe_video(system_ffmpeg(), output);
  ASSERT_TRUE(probed) << probed.error();
  EXPECT_EQ(probed.value().width, 640u);
  EXPECT_EQ(probed.value().height, 240u);
#else
  // The result must hold a 640x240 video stream and a two-channel audio stream.
  const auto info = ffprobe(output);
  ASSERT_TRUE(info.is_object());
  bool video = false, audio = false;
  for (const auto& s : info["streams"]) {
    video = video || (s["codec_type"] == "video" && s["width"] == 640 && s["height"] == 240);
    audio = audio || (s["codec_type"] == "audio" && s["channels"] == 2);
  }
  EXPECT_TRUE(video && audio) << info.dump();
#endif
}

// A 3 s clip at 30 fps is shorter than 8 s, so the OK line reports the 90 frames actually written
// instead of 200.
TEST(SelfTest, ShortVideoReportsTheFramesWritten) {
  TempDir tmp;
  const fs::path input = tmp.path / "short.mp4";
  fs::copy_file(fixture("clip_3s_30fps.mp4"), input);
  const auto lines = run_captured(
      {system_ffmpeg().string(), fixture("depth_contract.onnx").string(), input.string()}, tmp.path / "o.txt");
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().rfind("[selftest] OK \u2014 90 frames in ", 0), 0u) << lines.back();
}

// Folders "x." and "x" hold different clips: 2 s giving 50 frames, and 3 s at 30 fps giving 90. A
// count of 50 and no output inside "x" show that the trailing dot was kept on the way in and out.
// The tools folder name ends in a space for the same purpose.
TEST(SelfTest, ReadsAndWritesInFoldersNamedWithATrailingDotOrSpace) {
  TempDir tmp;
  ASSERT_NO_FATAL_FAILURE(put_file(fixture("clip_2s.mp4"), tmp.path / "x." / "clip.mp4"));
  ASSERT_NO_FATAL_FAILURE(put_file(fixture("clip_3s_30fps.mp4"), tmp.path / "x" / "clip.mp4"));
  ASSERT_NO_FATAL_FAILURE(put_file(system_ffmpeg(), tmp.path / "tools " / FFMPEG_FILE_NAME));
  ASSERT_NO_FATAL_FAILURE(put_file(fixture("depth_contract.onnx"), tmp.path / "tools " / MODEL_FILE_NAME));
  const SelfTestArgs args{path_string(tmp.path / "tools " / FFMPEG_FILE_NAME),
                          path_string(tmp.path / "tools " / MODEL_FILE_NAME), path_string(tmp.path / "x." / "clip.mp4")};
  const auto lines = run_captured(args, tmp.path / "o.txt");
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().rfind("[selftest] OK \u2014 50 frames in ", 0), 0u) << lines.back();
  const auto probed = probe_video(system_ffmpeg(), args.input + ".selftest.3D.mkv");
  ASSERT_TRUE(probed) << probed.error();
  EXPECT_EQ(probed.value().width, 640u);
  EXPECT_TRUE(platform::names_nothing(literal_path(tmp.path / "x" / "clip.mp4.selftest.3D.mkv")));
}

// Each failure still prints four lines, with the error last. An empty FFmpeg path fails when the
// probe starts. A file that is not a model fails at model load. An empty input reads as having no
// video stream.
TEST(SelfTest, Failures) {
  TempDir tmp;
  const fs::path input = tmp.path / "clip.mp4";
  fs::copy_file(fixture("clip_2s.mp4"), input);
  struct Case {
    SelfTestArgs args;
    std::string last;  // the last line starts with this
  };
  const Case cases[] = {
#ifdef _WIN32
      // The system's own text follows.
      {{"", "", input.string()}, "[selftest] ERROR: ffmpeg probe failed to start: "},
#else
      {{"", "", input.string()}, "[selftest] ERROR: ffmpeg probe failed to start: No such file or directory"},
#endif
      {{system_ffmpeg().string(), fixture("not_a_model.onnx").string(), input.string()},
       "[selftest] ERROR: model load: "},
      {{system_ffmpeg().string(), fixture("depth_contract.onnx").string(), ""},
       "[selftest] ERROR: No video stream found in file."},
  };
  for (const auto& c : cases) {
    const auto lines = run_captured(c.args, tmp.path / "o.txt");
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "[selftest] resolved ffmpeg=" + c.args.ffmpeg);
    EXPECT_EQ(lines[2], "[selftest] converting 8s of " + c.args.input + " \u2026");
    EXPECT_EQ(lines[3].rfind(c.last, 0), 0u) << lines[3];
  }
}

}  // namespace
}  // namespace tv
