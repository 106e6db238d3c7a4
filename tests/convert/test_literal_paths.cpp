// Conversions of videos whose paths Win32 would rewrite (a trailing dot or
// space, a device name, more than 260 characters): each is probed, read and
// written where the user named it, and the folder Win32 would have taken
// instead keeps its files. On Linux the same names are ordinary ones.
#include "common/path_text.h"
#include "convert/commands.h"
#include "convert/probe.h"
#include "convert/tool_paths.h"
#include "convert_test_support.h"
#include "platform/file_read.h"
#include "platform/files.h"

namespace tv {
namespace {

using namespace tv::test;

constexpr char USERS_OWN[] = "the user's own file";

std::string text(const fs::path& path) { return path_string(path); }

// The tool folder inside a folder named with a trailing space (Wine 8 starts
// no program in a folder named with a trailing dot, in any form).
struct LiteralBench {
  TempDir tmp;
  fs::path app = tmp.path / "app ";
  LiteralBench() {
    put_file(system_ffmpeg(), app / "tools" / FFMPEG_FILE_NAME);
    put_file(fixture("depth_contract.onnx"), app / "tools" / MODEL_FILE_NAME);
  }
};

TEST(LiteralPaths, ProbedAndConvertedWhereTheUserNamedThem) {
  LiteralBench b;
  ASSERT_FALSE(HasFatalFailure());
  const std::string long_folder = std::string(100, 'l') + "/" + std::string(100, 'm') + "/" + std::string(100, 'n');
  struct Case {
    std::string folder;  // holds the 2 s clip
    std::string decoy;   // where Win32 would look instead: a 3 s clip and the user's file of the output's name
    std::string name;
    std::string output;
  };
  const Case cases[] = {
      {"x.", "x", "clip.mp4", "clip.3D.mkv"},
      {"y ", "y", "clip.mp4", "clip.3D.mkv"},
      {"z.", "", "clip.mp4", "clip.3D.mkv"},
      {long_folder, "", "clip.mp4", "clip.3D.mkv"},
      {"v", "", "con.mp4", "con.3D.mkv"},
      {"v", "", "aux.mp4", "aux.mkv"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("folder \"" + c.folder + "\", " + c.name);
    const fs::path folder = b.tmp.path / path_from_utf8(c.folder);
    ASSERT_NO_FATAL_FAILURE(put_file(fixture("clip_2s.mp4"), folder / c.name));
    if (!c.decoy.empty()) {
      ASSERT_NO_FATAL_FAILURE(put_file(fixture("clip_3s_30fps.mp4"), b.tmp.path / c.decoy / c.name));
      ASSERT_TRUE(platform::replace_file_atomically(b.tmp.path / c.decoy / c.output, USERS_OWN));
    }
    const std::string input = text(folder / c.name);
    const std::string output = text(folder / c.output);
    if (c.folder == long_folder) {
      EXPECT_GT(output.size(), 300u);
    }

    EventLog log;
    const AppHandle handle = log.handle(b.app);
    const auto info = convert_probe(handle, input);
    ASSERT_TRUE(info) << info.error();
    EXPECT_EQ(info.value().fps, 25.0);
    EXPECT_EQ(info.value().frames, 50u);

    ASSERT_TRUE(convert_start(handle, log.watched, ConvertReq{input, output, 40, "", ""}));
    ASSERT_TRUE(log.wait_final(std::chrono::seconds(300)));
    const Event fin = log.final_event();
    ASSERT_EQ(fin.name, "convert-done") << fin.payload.dump();
    EXPECT_EQ(fin.payload["output"], output);
    EXPECT_EQ(fin.payload["frames"], 50);
    const auto written = probe_video(system_ffmpeg(), output);
    ASSERT_TRUE(written) << written.error();
    EXPECT_EQ(written.value().width, 640u);
    EXPECT_EQ(written.value().height, 240u);
    // The input was read whole, and nothing else was touched.
    EXPECT_EQ(file_bytes(folder / c.name), file_bytes(fixture("clip_2s.mp4")));
    if (!c.decoy.empty()) {
      EXPECT_EQ(file_bytes(b.tmp.path / c.decoy / c.name), file_bytes(fixture("clip_3s_30fps.mp4")));
      EXPECT_EQ(file_bytes(b.tmp.path / c.decoy / c.output), USERS_OWN);
    }
  }
  // The folders Win32 would have made of the ones without a decoy.
  EXPECT_TRUE(platform::names_nothing(literal_path(b.tmp.path / "z")));
  EXPECT_TRUE(platform::names_nothing(literal_path(b.tmp.path / "app")));
}

TEST(LiteralPaths, TheOutputIsTheInputOnlyByNameOrByIdentity) {
  LiteralBench b;
  ASSERT_FALSE(HasFatalFailure());
  const fs::path dot = b.tmp.path / "x.";
  const fs::path plain = b.tmp.path / "x";
  ASSERT_NO_FATAL_FAILURE(put_file(fixture("clip_2s.mp4"), dot / "clip.mp4"));
  ASSERT_NO_FATAL_FAILURE(put_file(fixture("clip_3s_30fps.mp4"), plain / "clip.mp4"));
  ASSERT_TRUE(platform::create_folders(dot / "sub"));
  fs::create_hard_link(plain / "clip.mp4", b.tmp.path / "linked.mp4");
  struct Case {
    fs::path a, b;
    bool same;
  };
  const Case cases[] = {
      {dot / "clip.mp4", dot / "clip.mp4", true},
      {dot / "clip.mp4", dot / "sub" / ".." / "clip.mp4", true},
      {dot / "absent.mkv", dot / "absent.mkv", true},  // by name alone: nothing there yet
      {dot / "clip.mp4", plain / "clip.mp4", false},   // one name Win32 would trim
      {dot / "clip.mp4", dot / "absent.mkv", false},
      {plain / "clip.mp4", b.tmp.path / "linked.mp4", true},
#ifdef _WIN32
      {dot / "clip.mp4", b.tmp.path / "X." / "CLIP.MP4", true},  // one file in any letter case
#else
      {dot / "clip.mp4", b.tmp.path / "X." / "CLIP.MP4", false},
#endif
  };
  for (const Case& c : cases) {
    EXPECT_EQ(names_same_file(text(c.a), text(c.b)), c.same) << text(c.a) << " | " << text(c.b);
    EXPECT_EQ(names_same_file(text(c.b), text(c.a)), c.same) << text(c.b) << " | " << text(c.a);
  }

  // Refused before anything runs; a target in the other folder is not the input.
  EventLog log;
  const AppHandle handle = log.handle(b.app);
  const std::string input = text(dot / "clip.mp4");
  EXPECT_EQ(convert_start(handle, log.watched, ConvertReq{input, input, 40, "", ""}).error(),
            "The output file is the same as the input file.");
  EXPECT_FALSE(log.watched->busy.load());
  EXPECT_EQ(file_bytes(dot / "clip.mp4"), file_bytes(fixture("clip_2s.mp4")));
}

}  // namespace
}  // namespace tv
