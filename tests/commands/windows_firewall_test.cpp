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
#include "platform/windows/firewall_process.h"
#include "support/temp_dir.h"

namespace tv {
namespace {

namespace fs = std::filesystem;

void set_env(const wchar_t* name, const std::wstring& value) { SetEnvironmentVariableW(name, value.c_str()); }

std::string read_all(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class Firewall : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = temp_.path() / "Windows";
    const fs::path ps_dir = root_ / "System32" / "WindowsPowerShell" / "v1.0";
    fs::create_directories(ps_dir);
    fs::copy_file(TV_FAKE_POWERSHELL, ps_dir / "powershell.exe");
    log_ = temp_.path() / "calls.txt";
    set_env(L"SystemRoot", root_.wstring());
    set_env(L"PATH", ps_dir.wstring());
    set_env(L"TV_FAKE_PS_LOG", log_.wstring());
  }
  void TearDown() override {
    for (const wchar_t* name : {L"TV_FAKE_PS_OUTPUT", L"TV_FAKE_PS_EXIT", L"TV_FAKE_PS_LOG"})
      SetEnvironmentVariableW(name, nullptr);
  }
  static void answer(const char* output, int exit_code) {
    const std::string text(output);
    set_env(L"TV_FAKE_PS_OUTPUT", std::wstring(text.begin(), text.end()));
    set_env(L"TV_FAKE_PS_EXIT", std::to_wstring(exit_code));
  }
  std::string check_call() const {
    return "-NoProfile\n-NonInteractive\n-Command\n" + firewall_check_script(platform::executable_path_text()) +
           "\nconsole window: no\n\n";
  }
  test::TempDir temp_;
  fs::path root_, log_;
};

TEST_F(Firewall, CheckAsksThePowerShellUnderSystemRootHidden) {
  answer("YES\r\n", 0);
  EXPECT_TRUE(firewall_check(8080));
  EXPECT_EQ(read_all(log_), check_call());
}

TEST_F(Firewall, CheckAnswersNoUnlessTheOutputSaysYes) {
  for (const char* output : {"NO\r\n", "yes\r\n", ""}) {
    answer(output, 0);
    EXPECT_FALSE(firewall_check(8080)) << output;
  }
  fs::remove(root_ / "System32" / "WindowsPowerShell" / "v1.0" / "powershell.exe");
  answer("YES", 0);
  EXPECT_FALSE(firewall_check(8080)) << "no PowerShell at all";
}

TEST_F(Firewall, DeclinedElevationIsPermissionNotGranted) {
  answer("", 1);
  const Result<bool> added = firewall_add(8080);
  ASSERT_FALSE(added.ok());
  EXPECT_EQ(added.error(), "Permission was not granted.");
  EXPECT_EQ(read_all(log_), "-NoProfile\n-WindowStyle\nHidden\n-Command\n" + std::string(FIREWALL_RULE_SCRIPT) +
                                "\nconsole window: no\n\n");
}

TEST_F(Firewall, AddedRuleIsCheckedAgain) {
  answer("YES", 0);
  const Result<bool> added = firewall_add(8080);
  ASSERT_TRUE(added.ok()) << added.error();
  EXPECT_TRUE(added.value());
  EXPECT_EQ(read_all(log_), "-NoProfile\n-WindowStyle\nHidden\n-Command\n" + std::string(FIREWALL_RULE_SCRIPT) +
                                "\nconsole window: no\n\n" + check_call());
}

TEST_F(Firewall, NoPowerShellOnThePathIsTheSystemsText) {
  set_env(L"PATH", (temp_.path() / "empty").wstring());
  const Result<bool> added = firewall_add(8080);
  ASSERT_FALSE(added.ok());
  EXPECT_FALSE(added.error().empty());
  EXPECT_FALSE(fs::exists(log_));
}

TEST(HiddenChild, ExitCodeAndOutputComeBack) {
  test::TempDir temp;
  const fs::path log = temp.path() / "calls.txt";
  set_env(L"TV_FAKE_PS_LOG", log.wstring());
  set_env(L"TV_FAKE_PS_OUTPUT", L"out \u00e9");
  set_env(L"TV_FAKE_PS_EXIT", L"7");
  const Result<uint32_t> code = platform::run_hidden_and_wait(TV_FAKE_POWERSHELL, {"a b", "\"q\"", "", "x\\"});
  ASSERT_TRUE(code.ok()) << code.error();
  EXPECT_EQ(code.value(), 7u);
  const auto output = platform::run_hidden_capturing_output(TV_FAKE_POWERSHELL, {"caf\xC3\xA9"});
  ASSERT_TRUE(output.has_value());
  EXPECT_EQ(read_all(log), "a b\n\"q\"\n\nx\\\nconsole window: no\n\ncaf\xC3\xA9\nconsole window: no\n\n");
  EXPECT_FALSE(platform::run_hidden_and_wait((temp.path() / "missing.exe").string(), {}).ok());
  for (const wchar_t* name : {L"TV_FAKE_PS_OUTPUT", L"TV_FAKE_PS_EXIT", L"TV_FAKE_PS_LOG"})
    SetEnvironmentVariableW(name, nullptr);
}

}  // namespace
}  // namespace tv
