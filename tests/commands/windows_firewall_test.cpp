// The firewall check and rule on Windows, through a fake powershell.exe of
// ours: under SystemRoot for the check, on PATH for the rule (Wine's own
// PowerShell is a stub that prints nothing).
#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <iterator>
#include <string>

#include "app/commands/firewall_commands.h"
#include "app/commands/firewall_scripts.h"
#include "common/path_text.h"
#include "fake_powershell/fake_powershell.h"
#include "platform/windows/firewall_process.h"
#include "support/never_ending.h"
#include "support/temp_dir.h"

namespace tv {
namespace {

namespace fs = std::filesystem;

// Bound handed to both runners in the exit-code test; the limit test passes 3 s instead, and the
// check uses its own bound.
constexpr std::chrono::seconds LIMIT{120};

// What the fake logs for one firewall check: each argument on its own line, then whether a console
// window was present, then an empty line. A check adds -NonInteractive; a rule call uses
// -WindowStyle Hidden instead.
std::string check_call() {
  return "-NoProfile\n-NonInteractive\n-Command\n" + firewall_check_script(platform::executable_path_text()) +
         "\nconsole window: no\n\n";
}

std::string rule_call(uint16_t port) {
  return "-NoProfile\n-WindowStyle\nHidden\n-Command\n" + firewall_rule_script(port) + "\nconsole window: no\n\n";
}

TEST(Firewall, CheckAsksThePowerShellUnderSystemRootHidden) {
  test::FakePowerShell powershell;
  // The fake prints this line and exits 0; a RULE line whose port matches the checked one makes
  // the check answer true.
  powershell.answer("RULE any TCP 8080\r\n", 0);
  EXPECT_TRUE(firewall_check(8080).value());
  EXPECT_EQ(powershell.calls(), check_call());
}

TEST(Firewall, CheckAnswersNoUnlessARuleCoversThePort) {
  test::FakePowerShell powershell;
  // A rule for 8080 alone, with the server on 8081, lets nothing in.
  for (const char* output : {"RULE any TCP 8080\r\n", "YES\r\n", "NO\r\n", ""}) {
    // Each output in turn, all with exit 0: a rule for another port, YES, NO and empty output all
    // answer false.
    powershell.answer(output, 0);
    EXPECT_FALSE(firewall_check(8081).value()) << output;
  }
  // With the program gone from under SystemRoot, the check answers false rather than an error,
  // even though this output would cover 8081.
  fs::remove(powershell.program());
  powershell.answer("RULE any TCP 8081\r\n", 0);
  EXPECT_FALSE(firewall_check(8081).value()) << "no PowerShell at all";
}

TEST(Firewall, DeclinedElevationIsPermissionNotGranted) {
  test::FakePowerShell powershell;
  // Exit 1 with no output stands for a declined elevation prompt: firewall_add maps it to a fixed
  // text, and the log shows no check call after the rule call.
  powershell.answer("", 1);
  const Result<bool> added = firewall_add(8081);
  ASSERT_FALSE(added.ok());
  EXPECT_EQ(added.error(), "Permission was not granted.");
  EXPECT_EQ(powershell.calls(), rule_call(8081));
}

TEST(Firewall, AddedRuleIsCheckedAgain) {
  test::FakePowerShell powershell;
  // One answer serves both calls: the rule call exits 0, then the check reads this line.
  powershell.answer("RULE any TCP 8081\r\n", 0);
  const Result<bool> added = firewall_add(8081);
  ASSERT_TRUE(added.ok()) << added.error();
  EXPECT_TRUE(added.value());
  // The log proves the order: the rule call first, then the check whose answer becomes the value.
  EXPECT_EQ(powershell.calls(), rule_call(8081) + check_call());
}

TEST(Firewall, NoPowerShellOnThePathIsTheSystemsText) {
  test::FakePowerShell powershell;
  // PATH names a folder under scratch, so no powershell is found; the error carries the system's
  // text, and the fake never runs, so it writes no log.
  SetEnvironmentVariableW(L"PATH", (powershell.scratch() / "empty").wstring().c_str());
  const Result<bool> added = firewall_add(8080);
  ASSERT_FALSE(added.ok());
  EXPECT_FALSE(added.error().empty());
  EXPECT_FALSE(fs::exists(powershell.log()));
}

TEST(HiddenChild, ExitCodeAndOutputComeBack) {
  test::TempDir temp;
  const fs::path log = temp.path() / "calls.txt";
  SetEnvironmentVariableW(L"TV_FAKE_PS_LOG", log.wstring().c_str());
  SetEnvironmentVariableW(L"TV_FAKE_PS_OUTPUT", L"out \u00e9");
  SetEnvironmentVariableW(L"TV_FAKE_PS_EXIT", L"7");
  // A space, quotes, an empty argument and a trailing backslash: the log below shows each arrives
  // unchanged.
  const Result<uint32_t> code =
      platform::run_hidden_and_wait(TV_FAKE_POWERSHELL, {"a b", "\"q\"", "", "x\\"}, "PowerShell", LIMIT);
  ASSERT_TRUE(code.ok()) << code.error();
  EXPECT_EQ(code.value(), 7u);
  // The capturing runner gets a UTF-8 argument and the log shows the same bytes.
  const auto output = platform::run_hidden_capturing_output(TV_FAKE_POWERSHELL, {"caf\xC3\xA9"}, LIMIT);
  ASSERT_TRUE(output.has_value());
  EXPECT_TRUE(output->in_time);
  std::ifstream in(log, std::ios::binary);
  const std::string calls((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(calls, "a b\n\"q\"\n\nx\\\nconsole window: no\n\ncaf\xC3\xA9\nconsole window: no\n\n");
  // A program that does not exist is an error, not an exit code.
  EXPECT_FALSE(platform::run_hidden_and_wait((temp.path() / "missing.exe").string(), {}, "PowerShell", LIMIT).ok());
  // Cleared so the fake's settings do not reach later tests in this process.
  for (const wchar_t* name : {L"TV_FAKE_PS_OUTPUT", L"TV_FAKE_PS_EXIT", L"TV_FAKE_PS_LOG"})
    SetEnvironmentVariableW(name, nullptr);
}

// Both ways of running stop a program past its limit together with what it started.
TEST(HiddenChild, AProgramPastItsLimitIsStoppedWithAllItStarted) {
  for (int way = 0; way < 2; ++way) {
    test::NeverEnding stand_in;
    const std::string program = path_string(stand_in.program());
    if (way == 0) {
      const auto run = platform::run_hidden_capturing_output(program, {}, std::chrono::seconds(3));
      ASSERT_TRUE(run.has_value());
      EXPECT_FALSE(run->in_time);
    } else {
      const auto run = platform::run_hidden_and_wait(program, {}, "The stand-in", std::chrono::seconds(3));
      ASSERT_FALSE(run.ok());
      EXPECT_EQ(run.error(), "The stand-in did not answer within 3 s");
    }
    const auto pids = stand_in.pids();
    // Two pids are recorded, and both must have ended for the run to count as stopped.
    ASSERT_EQ(pids.size(), 2u) << way;
    for (long pid : pids) EXPECT_TRUE(test::NeverEnding::ended(pid)) << way << " " << pid;
  }
}

// The check is bounded; the command answers why rather than "no rule".
TEST(Firewall, APowerShellThatNeverAnswersIsAnError) {
  test::FakePowerShell powershell;
  test::NeverEnding stand_in;
  // The never-ending program takes the fake's place under SystemRoot, so the check's child never
  // answers and the 30 s bound in the error text applies.
  fs::copy_file(stand_in.program(), powershell.program(), fs::copy_options::overwrite_existing);
  const Result<bool> checked = firewall_check(8080);
  ASSERT_FALSE(checked.ok());
  EXPECT_EQ(checked.error(), "PowerShell did not answer within 30 s");
  const auto pids = stand_in.pids();
  ASSERT_EQ(pids.size(), 2u);
  for (long pid : pids) EXPECT_TRUE(test::NeverEnding::ended(pid)) << pid;
}

}  // namespace
}  // namespace tv
