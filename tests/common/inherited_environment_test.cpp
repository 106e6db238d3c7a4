// Environment values a program finds at its start, set by the program that
// started it: on Windows they must come through whole also where the ANSI
// code page has none of their characters (the C runtime's copy for a program
// that starts from main() is made from the ANSI one).
#ifdef _WIN32
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cwctype>
#include <filesystem>
#include <string>
#include <vector>

#include "common/environment.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"

namespace tv::test {
namespace {

namespace fs = std::filesystem;

constexpr const wchar_t* REPORT = L"TV_TEST_ENVIRONMENT_REPORT";
// Cyrillic, CJK and an emoji (a surrogate pair): none of them in code page 1252.
constexpr const wchar_t* INHERITED_VALUE = L"\x0412\x0438\x0434\x0435\x043E \x65E5\x672C \xD83D\xDE00";

// What environment_value read, one line per variable: "missing", or "=" and the value.
std::string read_back(const char* name) {
  const auto value = environment_value(name);
  return value ? "=" + *value : "missing";
}

// The child's half: it runs only when started by the test below.
TEST(InheritedEnvironment, ChildReportsWhatItRead) {
  wchar_t report[MAX_PATH] = {};
  const DWORD n = GetEnvironmentVariableW(REPORT, report, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) GTEST_SKIP() << "run by InheritedEnvironment.ValuesOutsideTheCodePageComeThroughWhole";
  write_file(report, read_back("TV_TEST_INHERITED") + "\n" + read_back("TV_TEST_INHERITED_EMPTY") + "\n" +
                         read_back("TV_TEST_NEVER_SET") + "\n");
}

std::wstring upper_name(const std::wstring& entry) {
  std::wstring name = entry.substr(0, entry.find(L'=', 1));
  for (wchar_t& c : name) c = static_cast<wchar_t>(std::towupper(c));
  return name;
}

// This process's environment with `extra` entries added, sorted by name as
// the system keeps it, as a block for CreateProcessW.
std::wstring environment_block_with(const std::vector<std::wstring>& extra) {
  std::vector<std::wstring> entries;
  if (wchar_t* block = GetEnvironmentStringsW()) {
    for (const wchar_t* at = block; *at != L'\0'; at += wcslen(at) + 1) entries.emplace_back(at);
    FreeEnvironmentStringsW(block);
  }
  entries.insert(entries.end(), extra.begin(), extra.end());
  std::stable_sort(entries.begin(), entries.end(),
                   [](const std::wstring& a, const std::wstring& b) { return upper_name(a) < upper_name(b); });
  std::wstring out;
  for (const std::wstring& entry : entries) out += entry + L'\0';
  return out + L'\0';
}

TEST(InheritedEnvironment, ValuesOutsideTheCodePageComeThroughWhole) {
  TempDir temp;
  const fs::path report = temp.path() / "report.txt";
  ASSERT_EQ(GetEnvironmentVariableW(L"TV_TEST_INHERITED", nullptr, 0), 0u) << "set only in the child's block";
  std::wstring block = environment_block_with({std::wstring(L"TV_TEST_INHERITED=") + INHERITED_VALUE,
                                               L"TV_TEST_INHERITED_EMPTY=", std::wstring(REPORT) + L"=" + report.wstring()});

  wchar_t exe[MAX_PATH] = {};
  ASSERT_GT(GetModuleFileNameW(nullptr, exe, MAX_PATH), 0u);
  std::wstring command = L"\"" + std::wstring(exe) + L"\" --gtest_filter=InheritedEnvironment.ChildReportsWhatItRead";
  // Standard handles on NUL: under Wine a child holding the test's output keeps ctest waiting.
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const HANDLE nul = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                 OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = si.hStdOutput = si.hStdError = nul;
  PROCESS_INFORMATION child{};
  const BOOL started = CreateProcessW(exe, command.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                                      block.data(), nullptr, &si, &child);
  CloseHandle(nul);
  ASSERT_TRUE(started) << GetLastError();
  const DWORD waited = WaitForSingleObject(child.hProcess, 120000);
  DWORD status = 1;
  GetExitCodeProcess(child.hProcess, &status);
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
  ASSERT_EQ(waited, WAIT_OBJECT_0);
  ASSERT_EQ(status, 0u);

  EXPECT_EQ(read_file(report), "=\xD0\x92\xD0\xB8\xD0\xB4\xD0\xB5\xD0\xBE \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80\n"
                               "=\nmissing\n");
}

}  // namespace
}  // namespace tv::test
#endif
