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
#include "fake_powershell/fake_powershell.h"
#include "platform/windows/firewall_process.h"
#include "support/temp_dir.h"

namespace tv {
namespace {

namespace fs = std::filesystem;

std::string check_call() {
  return "-NoProfile\n-NonInteractive\n-Command\n" + firewall_check_script(platform::executable_path_text()) +
         "\nconsole window: no\n\n";
}

std::string rule_call(uint16_t port) {
  return "-NoProfile\n-WindowStyle\nHidden\n-Command\n" + firewall_rule_script(port) + "\nconsole window: no\n\n";
}

TEST(Firewall, CheckAsksThePowerShellUnderSystemRootHidden) {
  test::FakePowerShell powershell;
  powershell.answer("RULE any TCP 8080\r\n", 0);
  EXPECT_TRUE(firewall_check(8080));
  EXPECT_EQ(powershell.calls(), check_call());
}

TEST(Firewall, CheckAnswersNoUnlessARuleCoversThePort) {
  test::FakePowerShell powershell;
  // A rule for 8080 alone, with the server on 8081, lets nothing in.
  for (const char* output : {"RULE any TCP 8080\r\n", "YES\r\n", "NO\r\n", ""}) {
    powershell.answer(output, 0);
    EXPECT_FALSE(firewall_check(8081)) << output;
  }
  fs::remove(powershell.program());
  powershell.answer("RULE any TCP 8081\r\n", 0);
  EXPECT_FALSE(firewall_check(8081)) << "no PowerShell at all";
}

TEST(Firewall, DeclinedElevationIsPermissionNotGranted) {
  test::FakePowerShell powershell;
  powershell.answer("", 1);
  const Result<bool> added = firewall_add(8081);
  ASSERT_FALSE(added.ok());
  EXPECT_EQ(added.error(), "Permission was not granted.");
  EXPECT_EQ(powershell.calls(), rule_call(8081));
}

TEST(Firewall, AddedRuleIsCheckedAgain) {
  test::FakePowerShell powershell;
  powershell.answer("RULE any TCP 8081\r\n", 0);
  const Result<bool> added = firewall_add(8081);
  ASSERT_TRUE(added.ok()) << added.error();
  EXPECT_TRUE(added.value());
  EXPECT_EQ(powershell.calls(), rule_call(8081) + check_call());
}

TEST(Firewall, NoPowerShellOnThePathIsTheSystemsText) {
  test::FakePowerShell powershell;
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
  const Result<uint32_t> code = platform::run_hidden_and_wait(TV_FAKE_POWERSHELL, {"a b", "\"q\"", "", "x\\"});
  ASSERT_TRUE(code.ok()) << code.error();
  EXPECT_EQ(code.value(), 7u);
  const auto output = platform::run_hidden_capturing_output(TV_FAKE_POWERSHELL, {"caf\xC3\xA9"});
  ASSERT_TRUE(output.has_value());
  std::ifstream in(log, std::ios::binary);
  const std::string calls((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(calls, "a b\n\"q\"\n\nx\\\nconsole window: no\n\ncaf\xC3\xA9\nconsole window: no\n\n");
  EXPECT_FALSE(platform::run_hidden_and_wait((temp.path() / "missing.exe").string(), {}).ok());
  for (const wchar_t* name : {L"TV_FAKE_PS_OUTPUT", L"TV_FAKE_PS_EXIT", L"TV_FAKE_PS_LOG"})
    SetEnvironmentVariableW(name, nullptr);
}

}  // namespace
}  // namespace tv
