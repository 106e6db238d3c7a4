// The restart that follows an update: the new process clears the file the
// update moved aside as soon as the old process has ended, not a start later.
#include <gtest/gtest.h>

#include "app_under_test.h"

namespace tv::test {
namespace {

namespace fs = std::filesystem;

TEST(Relaunch, TheOldFileGoesOnceTheOldProcessHasEnded) {
  // The update moved the running program aside; it still runs from there.
  const fs::path aside = own_folder() / ".tessvane_headless.exe.old-424242";
  fs::copy_file(own_folder() / "tv_idle_program.exe", aside, fs::copy_options::overwrite_existing);
  RunningApp old;
  ASSERT_TRUE(start_quiet(aside, old.process));
  ASSERT_TRUE(old.running());

  // It restarted the program, telling it which process it replaces.
  ScopedEnv restarted(L"TESSVANE_RESTARTED_FROM", std::to_wstring(old.process.dwProcessId));
  RunningApp app;
  ASSERT_TRUE(app.start(own_folder() / "tessvane_headless.exe"));
  ASSERT_TRUE(wait_until([&] { return http_status(8080, "/api/ping") == 200; }));
  EXPECT_TRUE(fs::exists(aside)) << "a running program's file cannot go";

  TerminateProcess(old.process.hProcess, 0);
  EXPECT_TRUE(wait_until([&] { return !fs::exists(aside); }, 20)) << "the old file waits for a later start";
  EXPECT_TRUE(app.running());

  std::error_code ec;
  fs::remove(aside, ec);
  PostMessageW(app.host, WM_COMMAND, kExit, 0);
  EXPECT_EQ(app.wait_exit(30), 0);
}

}  // namespace
}  // namespace tv::test
