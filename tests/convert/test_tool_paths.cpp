// Tool paths, the presence rule and convert_deps.
#include <fstream>

#include "convert/commands.h"
#include "convert/tool_paths.h"
#include "convert_test_support.h"

namespace tv {
namespace {

using namespace tv::test;

// An app handle whose event sender does nothing and whose folder resolver always yields `folder`.
AppHandle folder_app(fs::path folder) {
  return AppHandle([](const std::string&, const std::string&) {},
                   [folder]() -> Result<fs::path> { return folder; });
}

void sized_file(const fs::path& p, uintmax_t size) {
  std::ofstream(p).close();
  fs::resize_file(p, size);  // sparse: no real bytes written
}

// `paths` creates the missing parents a and b and the tools folder, but not the tool files. A
// second call finds the folder already in place and still succeeds.
TEST(ToolPaths, CreatesTheToolsFolderWithItsParents) {
  TempDir tmp;
  const fs::path app = tmp.path / "a" / "b" / "com.quillory.tessvane";
  auto p = paths(folder_app(app));
  ASSERT_TRUE(p) << p.error();
  EXPECT_TRUE(fs::is_directory(app / "tools"));
  EXPECT_EQ(p.value().ffmpeg, app / "tools" / FFMPEG_FILE_NAME);
  EXPECT_EQ(p.value().model, app / "tools" / "depth_fp16.onnx");
  EXPECT_FALSE(fs::exists(p.value().ffmpeg));
  // Again, with the folder in place: still fine.
  EXPECT_TRUE(paths(folder_app(app)));
}

// The resolver's text comes through unchanged from both `paths` and `convert_deps`. A plain file
// named "tools" stops the folder from being created, and `convert_deps` then reports the same text
// as `paths`.
TEST(ToolPaths, Failures) {
  TempDir tmp;
  AppHandle unresolved([](const std::string&, const std::string&) {},
                       []() -> Result<fs::path> { return error("no home folder"); });
  auto p = paths(unresolved);
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error(), "no home folder");
  auto d = convert_deps(unresolved);
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error(), "no home folder");

  std::ofstream(tmp.path / "tools") << "a file where the folder belongs";
  auto blocked = convert_deps(folder_app(tmp.path));
  ASSERT_FALSE(blocked);
  EXPECT_FALSE(blocked.error().empty());
  EXPECT_EQ(blocked.error(), paths(folder_app(tmp.path)).error());
}

// Each threshold is inclusive: exactly the minimum counts as present, one byte fewer does not. A
// missing path or a directory is never present, even against a minimum of 0.
TEST(FileAtLeast, Thresholds) {
  TempDir tmp;
  struct Case {
    const char* name;
    uintmax_t size;
    uint64_t min;
    bool present;
  };
  const Case cases[] = {
      {"ffmpeg_exact", 10'000'000, MIN_FFMPEG_BYTES, true},
      {"ffmpeg_short", 9'999'999, MIN_FFMPEG_BYTES, false},
      {"model_exact", 40'000'000, MIN_MODEL_BYTES, true},
      {"model_short", 39'999'999, MIN_MODEL_BYTES, false},
  };
  for (const auto& c : cases) {
    sized_file(tmp.path / c.name, c.size);
    EXPECT_EQ(file_at_least(tmp.path / c.name, c.min), c.present) << c.name;
  }
  EXPECT_FALSE(file_at_least(tmp.path / "missing", 0));
  fs::create_directory(tmp.path / "dir");
  EXPECT_FALSE(file_at_least(tmp.path / "dir", 0));
}

// `convert_deps` creates the tools folder even when nothing is in it. Its JSON keys keep the order
// ready, have_ffmpeg, have_model, ffmpeg, model, which ordered_json reproduces for the comparison.
TEST(ConvertDeps, Flags) {
  TempDir tmp;
  const fs::path app = tmp.path / "app";
  auto fresh = convert_deps(folder_app(app));
  ASSERT_TRUE(fresh) << fresh.error();
  EXPECT_TRUE(fs::is_directory(app / "tools"));
  EXPECT_EQ(to_json(fresh.value()).dump(),
            nlohmann::ordered_json({{"ready", false},
                                    {"have_ffmpeg", false},
                                    {"have_model", false},
                                    {"ffmpeg", (app / "tools" / FFMPEG_FILE_NAME).string()},
                                    {"model", (app / "tools" / "depth_fp16.onnx").string()}})
                .dump());

  // Leftovers of an unfinished download do not count; neither does a folder.
  sized_file(app / "tools" / (std::string(FFMPEG_FILE_NAME) + ".part"), 20'000'000);
  sized_file(app / "tools" / "depth_fp16.part", 50'000'000);
  // A directory under the FFmpeg name is not a file, so it counts as missing.
  fs::create_directory(app / "tools" / FFMPEG_FILE_NAME);
  auto partial = convert_deps(folder_app(app)).value();
  EXPECT_FALSE(partial.have_ffmpeg);
  EXPECT_FALSE(partial.have_model);

  sized_file(app / "tools" / "depth_fp16.onnx", 40'000'000);
  auto model_only = convert_deps(folder_app(app)).value();
  EXPECT_FALSE(model_only.ready);
  EXPECT_FALSE(model_only.have_ffmpeg);
  EXPECT_TRUE(model_only.have_model);

  // The directory must go before a file can take its name. `ready` needs both tools present.
  fs::remove(app / "tools" / FFMPEG_FILE_NAME);
  sized_file(app / "tools" / FFMPEG_FILE_NAME, 10'000'000);
  auto both = convert_deps(folder_app(app)).value();
  EXPECT_TRUE(both.ready && both.have_ffmpeg && both.have_model);
}

}  // namespace
}  // namespace tv
