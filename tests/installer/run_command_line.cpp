// Runs a command line as Windows runs the commands of the list of installed
// programs: passed as it is to CreateProcessW, waited for, its exit code
// returned. Wine's own start-up would quote an argument holding spaces or
// quotes, which an NSIS `/D=` or `_?=` (last, unquoted) must not be.
//   run_command_line.exe <command line>
//   run_command_line.exe --registry <key under HKCU> <value>   the value's command
#include <windows.h>

#include <string>

int wmain(int argc, wchar_t** argv) {
  std::wstring command;
  if (argc == 2) {
    command = argv[1];
  } else if (argc == 4 && std::wstring(argv[1]) == L"--registry") {
    wchar_t data[4096];
    DWORD size = sizeof(data);
    if (RegGetValueW(HKEY_CURRENT_USER, argv[2], argv[3], RRF_RT_REG_SZ, nullptr, data, &size) != ERROR_SUCCESS)
      return 126;
    command = data;
  } else {
    return 125;
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
    return 127;
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<int>(code);
}
