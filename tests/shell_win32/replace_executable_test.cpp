// Installing an update over a running executable: the running file is moved
// aside, the new file takes its name, and the next start removes what was
// moved aside.
#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <fstream>
#include <iterator>
#include <string>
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

// The installer's entry in the list of installed programs, under a name of
// the test's own.
class InstallEntry {
 public:
  explicit InstallEntry(std::string name) : name_(std::move(name)) {}
  ~InstallEntry() { RegDeleteTreeW(HKEY_CURRENT_USER, key().c_str()); }
  const std::string& name() const { return name_; }
  std::wstring key() const {
    return L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + std::wstring(name_.begin(), name_.end());
  }
  void write(const std::wstring& location, const std::wstring& version, DWORD size_kib) {
    RegSetKeyValueW(HKEY_CURRENT_USER, key().c_str(), L"InstallLocation", REG_SZ, location.c_str(),
                    static_cast<DWORD>((location.size() + 1) * sizeof(wchar_t)));
    RegSetKeyValueW(HKEY_CURRENT_USER, key().c_str(), L"DisplayVersion", REG_SZ, version.c_str(),
                    static_cast<DWORD>((version.size() + 1) * sizeof(wchar_t)));
    RegSetKeyValueW(HKEY_CURRENT_USER, key().c_str(), L"EstimatedSize", REG_DWORD, &size_kib, sizeof(size_kib));
  }
  bool exists() const {
    HKEY k = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, key().c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
    RegCloseKey(k);
    return true;
  }
  std::wstring version() const {
    wchar_t text[64] = {};
    DWORD bytes = sizeof(text);
    RegGetValueW(HKEY_CURRENT_USER, key().c_str(), L"DisplayVersion", RRF_RT_REG_SZ, nullptr, text, &bytes);
    return text;
  }
  DWORD size_kib() const {
    DWORD value = 0, bytes = sizeof(value);
    RegGetValueW(HKEY_CURRENT_USER, key().c_str(), L"EstimatedSize", RRF_RT_REG_DWORD, nullptr, &value, &bytes);
    return value;
  }

 private:
  std::string name_;
};

TEST_F(ReplaceRunningExecutable, UpdateBringsTheListEntryNamingItsFolderUpToDate) {
  const std::string tag = std::to_string(GetCurrentProcessId());
  // The installer's spelling may differ from the program's: another case, a
  // trailing separator.
  std::wstring spelled = dir.wstring();
  std::transform(spelled.begin(), spelled.end(), spelled.begin(), [](wchar_t c) { return std::towupper(c); });
  InstallEntry ours("Tessvane test " + tag + " here");
  ours.write(spelled + L"\\", L"1.0.8", 1);
  // Another copy's entry, and an entry naming a folder that is gone.
  const fs::path elsewhere = dir / "elsewhere";
  fs::create_directories(elsewhere);
  InstallEntry other("Tessvane test " + tag + " elsewhere");
  other.write(elsewhere.wstring(), L"1.0.8", 1);
  InstallEntry gone("Tessvane test " + tag + " gone");
  gone.write((dir / "gone").wstring(), L"1.0.8", 1);
  InstallEntry absent("Tessvane test " + tag + " absent");

  // The folder: the running program, a file of its own, and an unfinished
  // download and the replaced executable, which the installed size leaves out.
  ASSERT_NE(start(target), nullptr);
  write_all(dir / "uninstall.exe", std::string(5000, 'u'));
  write_all(dir / ".app.exe.update-7", std::string(90000, 'x'));
  write_all(elsewhere / "other.dat", std::string(2000, 'o'));
  const fs::path update = dir / ".app.exe.update-1";
  write_all(update, std::string(300000, 'n'));

  for (const InstallEntry* entry : {&ours, &other, &gone, &absent}) {
    SCOPED_TRACE(entry->name());
    fs::copy_file(update, dir / ".app.exe.update-2", fs::copy_options::overwrite_existing);
    ASSERT_TRUE(install_update(target, dir / ".app.exe.update-2", "1.0.9", entry->name()));
    EXPECT_EQ(read_all(target).size(), 300000u);
  }
  EXPECT_EQ(ours.version(), L"1.0.9");
  // (300000 + 5000 + 2000 in the subfolder) bytes, in whole KiB.
  EXPECT_EQ(ours.size_kib(), 299u);
  for (const InstallEntry* entry : {&other, &gone}) {
    EXPECT_EQ(entry->version(), L"1.0.8") << entry->name();
    EXPECT_EQ(entry->size_kib(), 1u) << entry->name();
  }
  EXPECT_FALSE(absent.exists());
}

// The entry holds the version as the installer writes it, whatever form the
// update's manifest gave, so that an installer orders it right.
TEST_F(ReplaceRunningExecutable, ListEntryGetsTheInstallersFormOfTheVersion) {
  InstallEntry ours("Tessvane test " + std::to_string(GetCurrentProcessId()) + " plain");
  ours.write(dir.wstring(), L"1.0.8", 1);
  const struct {
    const char* given;
    const wchar_t* written;
  } cases[] = {{"v1.0.9", L"1.0.9"}, {"1.1.0-rc.1", L"1.1.0"}, {"V1.2.0+build.7", L"1.2.0"}};
  for (const auto& c : cases) {
    write_all(dir / ".app.exe.update-3", std::string(1000, 'n'));
    ASSERT_TRUE(install_update(target, dir / ".app.exe.update-3", c.given, ours.name())) << c.given;
    EXPECT_EQ(ours.version(), c.written) << c.given;
  }
}

}  // namespace
}  // namespace tv
