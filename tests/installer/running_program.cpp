// Stands in for a running Tessvane: owns a hidden top-level window of the
// program's tray-host class, then writes the file named by its first argument
// (so the test knows it is ready) and waits until it is ended.
// Given a second file it owns no window and holds that file open instead,
// refusing others to delete it, as a process still ending from the install
// folder does.
#include <windows.h>

int wmain(int argc, wchar_t** argv) {
  if (argc != 2 && argc != 3) return 2;
  if (argc == 3) {
    HANDLE held = CreateFileW(argv[2], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    if (held == INVALID_HANDLE_VALUE) return 1;
  } else {
    WNDCLASSEXW cls{};
    cls.cbSize = sizeof(cls);
    cls.lpfnWndProc = DefWindowProcW;
    cls.hInstance = GetModuleHandleW(nullptr);
    cls.lpszClassName = L"TessvaneTrayHost";
    if (!RegisterClassExW(&cls)) return 1;
    if (!CreateWindowExW(WS_EX_TOOLWINDOW, cls.lpszClassName, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                         cls.hInstance, nullptr))
      return 1;
  }
  HANDLE ready = CreateFileW(argv[1], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (ready == INVALID_HANDLE_VALUE) return 1;
  CloseHandle(ready);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  return 0;
}
