// Outside programs are found on PATH and run with an argument list, never a shell.
#include <gtest/gtest.h>

#include "app/commands/process_run.h"
#include "common/path_text.h"
#include "support/file_bytes.h"
#include "support/never_ending.h"
#include "support/temp_dir.h"

namespace tv {
namespace {

constexpr std::chrono::seconds LIMIT{120};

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
  auto run = run_program(*printf_tool, {"%s|%s", "a b;$(id)", "'\"&"}, LIMIT);
  ASSERT_TRUE(run.ok()) << run.error();
  EXPECT_EQ(run.value().exit_code, 0);
  EXPECT_EQ(run.value().standard_output, "a b;$(id)|'\"&");

  auto sh = find_program("sh", "/usr/bin:/bin");
  ASSERT_TRUE(sh);
  run = run_program(*sh, {"-c", "read x || echo empty-input; echo out; echo err >&2; exit 7"}, LIMIT);
  ASSERT_TRUE(run.ok()) << run.error();
  EXPECT_EQ(run.value().exit_code, 7);
  EXPECT_EQ(run.value().standard_output, "empty-input\nout\n");
  EXPECT_EQ(run.value().standard_error, "err\n");

  // More than a pipe's worth on both streams at once does not stall.
  run = run_program(*sh, {"-c", "head -c 300000 /dev/zero; head -c 300000 /dev/zero >&2"}, LIMIT);
  ASSERT_TRUE(run.ok()) << run.error();
  EXPECT_EQ(run.value().standard_output.size(), 300000u);
  EXPECT_EQ(run.value().standard_error.size(), 300000u);
}

TEST(ProcessRun, AMissingProgramIsAnError) {
  auto run = run_program("/nonexistent/tool", {}, LIMIT);
  ASSERT_FALSE(run.ok());
  EXPECT_NE(run.error().find("No such file or directory"), std::string::npos) << run.error();
}

TEST(ProcessRun, AProgramPastItsLimitIsStoppedWithAllItStarted) {
  test::NeverEnding stand_in;
  auto run = run_program(path_string(stand_in.program()), {}, std::chrono::seconds(3));
  ASSERT_TRUE(run.ok()) << run.error();
  EXPECT_FALSE(run.value().in_time);
  EXPECT_EQ(run.value().exit_code, -1);
  const auto pids = stand_in.pids();
  ASSERT_EQ(pids.size(), 2u);
  for (long pid : pids) EXPECT_TRUE(test::NeverEnding::ended(pid)) << pid;

  // A program that ends in time is in time, whatever its exit code.
  auto sh = find_program("sh", "/usr/bin:/bin");
  ASSERT_TRUE(sh);
  run = run_program(*sh, {"-c", "exit 3"}, std::chrono::seconds(3));
  ASSERT_TRUE(run.ok()) << run.error();
  EXPECT_TRUE(run.value().in_time);
  EXPECT_EQ(run.value().exit_code, 3);
}

}  // namespace
}  // namespace tv
