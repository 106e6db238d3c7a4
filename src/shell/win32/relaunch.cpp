#include "shell/win32/relaunch.h"

#include <windows.h>

#include <chrono>
#include <cwchar>
#include <string>
#include <thread>

#include "platform/process.h"

#ifdef TESSVANE_HAVE_UPDATER
#include "shell/updater/replace_executable.h"
#endif

namespace tv::shell {
namespace {

// Set for a process a restart starts: the id of the process it replaces.
constexpr const wchar_t* kRestartedFrom = L"TESSVANE_RESTARTED_FROM";

}  // namespace

void pass_restart_to_child() {
  SetEnvironmentVariableW(kRestartedFrom, std::to_wstring(GetCurrentProcessId()).c_str());
}

void clear_replaced_executables() {
  wchar_t text[32] = {};
  const DWORD n = GetEnvironmentVariableW(kRestartedFrom, text, 32);
  SetEnvironmentVariableW(kRestartedFrom, nullptr);  // not for the programs this one starts
#ifdef TESSVANE_HAVE_UPDATER
  auto exe = platform::running_executable();
  if (!exe) return;
  const unsigned long previous = n > 0 && n < 32 ? std::wcstoul(text, nullptr, 10) : 0;
  if (previous == 0) return remove_replaced_executables(exe.value());
  std::thread([target = exe.value(), previous] {
    remove_replaced_executables_after(target, previous, std::chrono::seconds(10));
  }).detach();
#else
  (void)n;
#endif
}

}  // namespace tv::shell
