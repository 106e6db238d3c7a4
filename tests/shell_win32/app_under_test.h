#pragma once
// Starting the test build of the Windows program (a window without a web
// view: Wine has no WebView2 runtime) and talking to it the way Windows does:
// through its windows' messages and its HTTP port on loopback.
#include <winsock2.h>
#include <windows.h>
#include <shellapi.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

namespace tv::test {

inline std::filesystem::path own_folder() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  return std::filesystem::path(path).parent_path();
}

// Polls `done` until it holds or `seconds` pass (Wine is slow on a busy machine).
inline bool wait_until(const std::function<bool()>& done, double seconds = 30) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return done();
}

// The status code of GET `path` on 127.0.0.1:`port`, or -1.
inline int http_status(unsigned short port, const char* path) {
  WSADATA wsa;
  WSAStartup(MAKEWORD(2, 2), &wsa);
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int status = -1;
  if (connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0) {
    const std::string request =
        std::string("GET ") + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    send(s, request.data(), static_cast<int>(request.size()), 0);
    char buffer[64] = {};
    const int n = recv(s, buffer, sizeof(buffer) - 1, 0);
    if (n > 12 && std::string(buffer, 9) == "HTTP/1.1 ") status = std::atoi(buffer + 9);
  }
  closesocket(s);
  return status;
}

// The window of a class that belongs to process `pid`.
inline HWND find_window_of(const wchar_t* cls, DWORD pid) {
  HWND hwnd = nullptr;
  while ((hwnd = FindWindowExW(nullptr, hwnd, cls, nullptr)) != nullptr) {
    DWORD owner = 0;
    GetWindowThreadProcessId(hwnd, &owner);
    if (owner == pid) return hwnd;
  }
  return nullptr;
}

// Starts `exe` with its standard handles on NUL: under Wine a child that
// inherits the test's output would keep ctest waiting after the test ended.
inline bool start_quiet(const std::filesystem::path& exe, PROCESS_INFORMATION& process) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE nul = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           &inherit, OPEN_EXISTING, 0, nullptr);
  std::wstring command = L"\"" + exe.wstring() + L"\"";
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = si.hStdOutput = si.hStdError = nul;
  const BOOL started = CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, TRUE, 0,
                                      nullptr, exe.parent_path().c_str(), &si, &process);
  CloseHandle(nul);
  return started != FALSE;
}

struct RunningApp {
  PROCESS_INFORMATION process{};
  HWND main = nullptr;  // the window "main"
  HWND host = nullptr;  // the tray's window

  bool start(const std::filesystem::path& exe) {
    if (!start_quiet(exe, process)) return false;
    const DWORD pid = process.dwProcessId;
    return wait_until([&] {
      main = find_window_of(L"TessvaneMainWindow", pid);
      host = find_window_of(L"TessvaneTrayHost", pid);
      return main && host;
    });
  }
  bool running() const { return WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT; }
  // Exit status once it ended within `seconds`, else -1.
  long wait_exit(double seconds) {
    if (WaitForSingleObject(process.hProcess, static_cast<DWORD>(seconds * 1000)) != WAIT_OBJECT_0)
      return -1;
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    return static_cast<long>(code);
  }
  ~RunningApp() {
    if (process.hProcess) {
      if (running()) TerminateProcess(process.hProcess, 1);
      WaitForSingleObject(process.hProcess, 10000);
      CloseHandle(process.hProcess);
      CloseHandle(process.hThread);
    }
  }
};

// What the Win32 shell's tray speaks (src/shell/win32/app_internal.h).
inline constexpr UINT kTrayMessage = WM_APP + 2;
inline constexpr UINT kTrayIconId = 1;
inline constexpr WPARAM kOpen = 1000, kPause = 1001, kResume = 1002, kExit = 1003;

inline bool tray_icon_present(HWND host) {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof(data);
  data.hWnd = host;
  data.uID = kTrayIconId;
  data.uFlags = NIF_TIP;
  lstrcpyW(data.szTip, L"Tessvane Desktop");
  // Modifying succeeds only for an icon that was added.
  return Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
}

}  // namespace tv::test
