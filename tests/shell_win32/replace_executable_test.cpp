// Installing an update over a running executable: the running file is moved
// aside, the new file takes its name, and the next start removes what was
// moved aside.
#include <windows.h>

#include <fstream>
#include <iterator>
#include <vector>

#include <gtest/gtest.h>

#include "shell/updater/replace_executable.h"

namespace tv {
namespace {

namespace fs = std::filesystem;

fs::path own_folder() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  return fs::path(path).parent_path();
}

std::string read_all(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_all(const fs::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary) << bytes;
}

std::vector<fs::path> aside_files(const fs::path& dir) {
  std::vector<fs::path> found;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().wstring().starts_with(L".app.exe.old-")) found.push_back(e.path());
  return found;
}

class ReplaceRunningExecutable : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("tv-replace-" + std::to_string(GetCurrentProcessId()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    target = dir / "app.exe";
    fs::copy_file(own_folder() / "tv_idle_program.exe", target);
    original = read_all(target);
    ASSERT_FALSE(original.empty());
  }
  void TearDown() override {
    for (HANDLE p : running) {
      TerminateProcess(p, 0);
      WaitForSingleObject(p, 10000);
      CloseHandle(p);
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  // Starts `exe` and waits until it runs; its standard handles are NUL so that
  // under Wine it never holds the test's output open.
  HANDLE start(const fs::path& exe) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE nul = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             &inherit, OPEN_EXISTING, 0, nullptr);
    std::wstring command = L"\"" + exe.wstring() + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = si.hStdOutput = si.hStdError = nul;
    PROCESS_INFORMATION pi{};
    const BOOL started = CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, TRUE,
                                        CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi);
    CloseHandle(nul);
    if (!started) return nullptr;
    CloseHandle(pi.hThread);
    running.push_back(pi.hProcess);
    // Still running a moment later: it started, it did not fail to load.
    if (WaitForSingleObject(pi.hProcess, 500) != WAIT_TIMEOUT) return nullptr;
    return pi.hProcess;
  }
  void stop_all() {
    for (HANDLE p : running) {
      TerminateProcess(p, 0);
      WaitForSingleObject(p, 10000);
      CloseHandle(p);
    }
    running.clear();
  }

  fs::path dir, target;
  std::string original;
  std::vector<HANDLE> running;
};

TEST_F(ReplaceRunningExecutable, MovesTheRunningFileAsideAndTheNextStartRemovesIt) {
  HANDLE process = start(target);
  ASSERT_NE(process, nullptr);

  const fs::path update = dir / ".app.exe.update-1";
  write_all(update, "new program");
  ASSERT_TRUE(replace_running_executable(target, update));

  EXPECT_EQ(read_all(target), "new program");
  EXPECT_FALSE(fs::exists(update));
  const auto aside = aside_files(dir);
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(read_all(aside[0]), original);
  // The running program is untouched by all this.
  EXPECT_EQ(WaitForSingleObject(process, 0), static_cast<DWORD>(WAIT_TIMEOUT));

  // The next start, once the old program has ended, removes the old file.
  stop_all();
  remove_replaced_executables(target);
  EXPECT_TRUE(aside_files(dir).empty());
  EXPECT_EQ(read_all(target), "new program");
}

TEST_F(ReplaceRunningExecutable, SecondUpdateBeforeTheOldFileIsGoneKeepsBothApart) {
  ASSERT_NE(start(target), nullptr);
  fs::copy_file(own_folder() / "tv_idle_program.exe", dir / ".app.exe.update-1");
  ASSERT_TRUE(replace_running_executable(target, dir / ".app.exe.update-1"));
  // The relaunched program runs from the new file, which the next update replaces.
  ASSERT_NE(start(target), nullptr);
  write_all(dir / ".app.exe.update-2", "third");
  ASSERT_TRUE(replace_running_executable(target, dir / ".app.exe.update-2"));

  EXPECT_EQ(read_all(target), "third");
  EXPECT_EQ(aside_files(dir).size(), 2u);
  stop_all();
  remove_replaced_executables(target);
  EXPECT_TRUE(aside_files(dir).empty());
}

TEST_F(ReplaceRunningExecutable, FailedPlacementPutsTheOriginalBack) {
  ASSERT_NE(start(target), nullptr);
  auto result = replace_running_executable(target, dir / "missing-update.exe");
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().find("cannot put the update in place"), std::string::npos) << result.error();
  EXPECT_EQ(read_all(target), original);
  EXPECT_TRUE(aside_files(dir).empty());
}

}  // namespace
}  // namespace tv
