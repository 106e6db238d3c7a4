// The conversion commands as the bridge calls them: which state and argument
// each reads first, and that a refused call claims nothing.
#include "app/commands/convert_commands.h"
#include "command_fixture.h"
#include "convert/job_states.h"
#include "convert/tool_paths.h"

namespace tv::test {
namespace {

using nlohmann::json;

std::string not_registered(const std::string& command) {
  return "state for parameter `state` of command `" + command + "` is not registered with the application";
}

TEST_F(CommandTest, ConversionCommandsNeedTheirRegisteredStateFirst) {
  // No ConvertState or DepsState registered: the state is read before any argument.
  const std::pair<const char*, json> cases[] = {
      {"convert_busy", json::object()},
      {"convert_cancel", json::object()},
      {"convert_start", json::object()},  // no "req" either: the state still answers first
      {"convert_download_deps", json::object()},
  };
  for (const auto& [name, args] : cases) {
    auto result = call(name, args);
    ASSERT_TRUE(result.has_value()) << name;
    ASSERT_FALSE(result->ok()) << name;
    EXPECT_EQ(result->error(), not_registered(name));
  }
}

TEST_F(CommandTest, RefusedConvertStartClaimsNothing) {
  auto convert = std::make_shared<ConvertState>();
  ASSERT_TRUE(states.manage(convert));
  convert->cancel = true;
  const std::string missing_input = (dir.path() / "missing.mp4").string();
  struct Case {
    const char* what;
    json args;
    std::string error_start;
  };
  const Case cases[] = {
      {"no req", json::object(), "invalid args `req` for command `convert_start`: "},
      {"no disparity", {{"req", {{"input", missing_input}, {"output", "o.mkv"}}}},
       "invalid args `req` for command `convert_start`: missing field `disparity`"},
      {"disparity as text", {{"req", {{"input", missing_input}, {"output", "o.mkv"}, {"disparity", "40"}}}},
       "invalid args `req` for command `convert_start`: "},
      {"integer disparity, missing input", {{"req", {{"input", missing_input}, {"output", "o.mkv"}, {"disparity", 40}}}},
       "Input file not found."},
  };
  for (const Case& c : cases) {
    auto result = call("convert_start", c.args);
    ASSERT_TRUE(result.has_value()) << c.what;
    ASSERT_FALSE(result->ok()) << c.what;
    EXPECT_EQ(result->error().rfind(c.error_start, 0), 0u) << c.what << ": " << result->error();
    EXPECT_FALSE(convert->busy.load()) << c.what;
    EXPECT_TRUE(convert->cancel.load()) << c.what;
  }
  EXPECT_EQ(answer("convert_busy"), false);
}

TEST_F(CommandTest, ConvertCancelWhileIdleAnswersNullAndSetsTheFlag) {
  auto convert = std::make_shared<ConvertState>();
  ASSERT_TRUE(states.manage(convert));
  EXPECT_TRUE(answer("convert_cancel").is_null());
  EXPECT_TRUE(convert->cancel.load());
  EXPECT_FALSE(convert->busy.load());
  convert->busy = true;
  EXPECT_EQ(answer("convert_busy"), true);
}

TEST_F(CommandTest, ConvertProbeAndDepsAnswers) {
  auto no_input = call("convert_probe", json::object());
  ASSERT_TRUE(no_input.has_value());
  ASSERT_FALSE(no_input->ok());
  EXPECT_EQ(no_input->error().rfind("invalid args `input` for command `convert_probe`: ", 0), 0u)
      << no_input->error();

  auto no_tool = call("convert_probe", {{"input", (dir.path() / "a.mp4").string()}});
  ASSERT_TRUE(no_tool.has_value());
  ASSERT_FALSE(no_tool->ok());
  EXPECT_EQ(no_tool->error(), "ffmpeg not set up");

  // Keys in this order, sent compact.
  const auto tools = dir.path() / "tools";
  EXPECT_EQ(answer("convert_deps").dump(),
            nlohmann::ordered_json({{"ready", false},
                                    {"have_ffmpeg", false},
                                    {"have_model", false},
                                    {"ffmpeg", (tools / FFMPEG_FILE_NAME).string()},
                                    {"model", (tools / "depth_fp16.onnx").string()}})
                .dump());
}

}  // namespace
}  // namespace tv::test
