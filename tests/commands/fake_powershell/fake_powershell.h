#pragma once
// PowerShell's stand-in (fake_powershell/main.cpp) set up for a test: the
// System32 PowerShell under a scratch SystemRoot, the same program alone on
// PATH, and what it answers. The environment is restored when it goes.
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "support/temp_dir.h"

namespace tv::test {

class FakePowerShell {
 public:
  FakePowerShell() : saved_root_(get(L"SystemRoot")), saved_path_(get(L"PATH")) {
    std::filesystem::create_directories(folder());
    std::filesystem::copy_file(TV_FAKE_POWERSHELL, program());
    set(L"SystemRoot", (temp_.path() / "Windows").wstring());
    set(L"PATH", folder().wstring());
    set(L"TV_FAKE_PS_LOG", log().wstring());
  }
  ~FakePowerShell() {
    for (const wchar_t* name : {L"TV_FAKE_PS_OUTPUT", L"TV_FAKE_PS_EXIT", L"TV_FAKE_PS_LOG"})
      SetEnvironmentVariableW(name, nullptr);
    SetEnvironmentVariableW(L"SystemRoot", saved_root_ ? saved_root_->c_str() : nullptr);
    SetEnvironmentVariableW(L"PATH", saved_path_ ? saved_path_->c_str() : nullptr);
  }
  FakePowerShell(const FakePowerShell&) = delete;
  FakePowerShell& operator=(const FakePowerShell&) = delete;

  // What it prints (ASCII) and its exit code, from now on.
  void answer(const std::string& output, int exit_code) {
    set(L"TV_FAKE_PS_OUTPUT", std::wstring(output.begin(), output.end()));
    set(L"TV_FAKE_PS_EXIT", std::to_wstring(exit_code));
  }
  // Each run's arguments, one a line, then whether it had a console window.
  std::string calls() const {
    std::ifstream in(log(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::filesystem::path folder() const { return temp_.path() / "Windows" / "System32" / "WindowsPowerShell" / "v1.0"; }
  std::filesystem::path program() const { return folder() / "powershell.exe"; }
  std::filesystem::path log() const { return temp_.path() / "calls.txt"; }
  const std::filesystem::path& scratch() const { return temp_.path(); }

 private:
  static void set(const wchar_t* name, const std::wstring& value) { SetEnvironmentVariableW(name, value.c_str()); }
  static std::optional<std::wstring> get(const wchar_t* name) {
    const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0) return std::nullopt;
    std::wstring value(size, L'\0');
    value.resize(GetEnvironmentVariableW(name, value.data(), size));
    return value;
  }
  std::optional<std::wstring> saved_root_, saved_path_;
  TempDir temp_;
};

}  // namespace tv::test
