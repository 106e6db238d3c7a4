// The Windows stand-in of support/never_ending.h: starts a copy of itself that
// inherits its standard handles, writes "<own id> <copy's id>" to the file
// TV_NEVER_ENDS_PIDS names, and sleeps for ever; so does the copy.
#include <windows.h>

#include <cstdio>
#include <string>

int wmain() {
  if (GetEnvironmentVariableW(L"TV_NEVER_ENDS_COPY", nullptr, 0) == 0) {
    SetEnvironmentVariableW(L"TV_NEVER_ENDS_COPY", L"1");
    std::wstring self(32768, L'\0');
    self.resize(GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION copy{};
    if (!CreateProcessW(self.c_str(), nullptr, nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                        &copy))
      return 1;
    std::wstring pids(32768, L'\0');
    pids.resize(GetEnvironmentVariableW(L"TV_NEVER_ENDS_PIDS", pids.data(), static_cast<DWORD>(pids.size())));
    if (FILE* out = _wfopen(pids.c_str(), L"w")) {
      std::fprintf(out, "%lu %lu\n", GetCurrentProcessId(), copy.dwProcessId);
      std::fclose(out);
    }
  }
  Sleep(INFINITE);
  return 0;
}
