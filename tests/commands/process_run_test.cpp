// Outside programs are found on PATH and run with an argument list, never a shell.
#include <gtest/gtest.h>

#include "app/commands/process_run.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"

namespace tv {
namespace {

TEST(ProcessRun, FindsExecutablesOnTheSearchPathOnly) {
  test::TempDir dir;
  const auto a = dir.path() / "a";
  const auto b = dir.path() / "b";
  test::write_file(a / "tool", "not executable");
  test::write_file(b / "tool", "#!/bin/sh\n");
  std::filesystem::permissions(b / "tool", std::filesystem::perms::owner_all);
  std::filesystem::create_directories(a / "dir-tool");

  const std::string path = a.string() + "::" + b.string();
  EXPECT_EQ(find_program("tool", path), (b / "tool").string());
  EXPECT_EQ(find_program("dir-tool", path), std::nullopt);
  EXPECT_EQ(find_program("tool", a.string()), std::nullopt);
  EXPECT_EQ(find_program("tool", a.string(), {b.string()}), (b / "tool").string());
  EXPECT_EQ(find_program("b/tool", dir.path().string()), std::nullopt);  // names only, no paths
  EXPECT_EQ(find_program("", path), std::nullopt);
}

TEST(ProcessRun, ArgumentsArriveWholeAndOutputsAreSeparate) {
  auto printf_tool = find_program("printf", "/usr/bin:/bin");
  ASSERT_TRUE(printf_tool);
  auto run = run_program(*printf_tool, {"%s|%s", "a b;$(id)", "'\"&"});
  ASSERT_TRUE(run.ok()) << run.error();
  EXPECT_EQ(run.value().exit_code, 0);
  EXPECT_EQ(run.value().standard_output, "a b;$(id)|'\"&");

  auto sh = find_program("sh", "/usr/bin:/bin");
  ASSERT_TRUE(sh);
  run = run_program(*sh, {"-c", "read x || echo empty-input; echo out; echo err >&2; exit 7"});
  ASSERT_TRUE(run.ok()) << run.error();
  EXPECT_EQ(run.value().exit_code, 7);
  EXPECT_EQ(run.value().standard_output, "empty-input\nout\n");
  EXPECT_EQ(run.value().standard_error, "err\n");

  // More than a pipe's worth on both streams at once does not stall.
  run = run_program(*sh, {"-c", "head -c 300000 /dev/zero; head -c 300000 /dev/zero >&2"});
  ASSERT_TRUE(run.ok()) << run.error();
  EXPECT_EQ(run.value().standard_output.size(), 300000u);
  EXPECT_EQ(run.value().standard_error.size(), 300000u);
}

TEST(ProcessRun, AMissingProgramIsAnError) {
  auto run = run_program("/nonexistent/tool", {});
  ASSERT_FALSE(run.ok());
  EXPECT_NE(run.error().find("No such file or directory"), std::string::npos) << run.error();
}

}  // namespace
}  // namespace tv
