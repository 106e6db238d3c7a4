#pragma once
// Starting the test build of the Windows program (a window without a web
// view: Wine has no WebView2 runtime) and talking to it the way Windows does:
// through its windows' messages and its HTTP port on loopback.
#include <winsock2.h>
#include <windows.h>
#include <shellapi.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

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

// Sets an environment variable for the programs the test starts, and puts
// the old value back when the test ends.
class ScopedEnv {
 public:
  ScopedEnv(const wchar_t* name, const std::wstring& value) : name_(name) {
    wchar_t old[4096] = {};
    const DWORD n = GetEnvironmentVariableW(name, old, 4096);
    if (n > 0 && n < 4096) old_ = std::wstring(old, n);
    SetEnvironmentVariableW(name, value.c_str());
  }
  ~ScopedEnv() { SetEnvironmentVariableW(name_.c_str(), old_ ? old_->c_str() : nullptr); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::wstring name_;
  std::optional<std::wstring> old_;
};

// A program started with its standard output and error on a pipe the test reads.
class CapturedRun {
 public:
  bool start(const std::filesystem::path& exe) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE write_end = nullptr;
    if (!CreatePipe(&read_end_, &write_end, &inherit, 0)) return false;
    SetHandleInformation(read_end_, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = nullptr;
    si.hStdOutput = write_end;
    si.hStdError = write_end;
    std::wstring command = L"\"" + exe.wstring() + L"\"";
    const BOOL started = CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        exe.parent_path().c_str(), &si, &process);
    CloseHandle(write_end);
    return started != FALSE;
  }
  // Reads what is there; true once the program has ended and its output is
  // drained. EOF may never come under Wine, whose helper processes can hold the pipe.
  bool read_some() {
    const bool ended = WaitForSingleObject(process.hProcess, 50) == WAIT_OBJECT_0;
    DWORD available = 0;
    while (PeekNamedPipe(read_end_, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
      char buffer[512];
      DWORD n = 0;
      if (!ReadFile(read_end_, buffer, sizeof(buffer), &n, nullptr) || n == 0) break;
      output.append(buffer, n);
    }
    return ended;
  }
  // Reads until the program has ended (true) or `seconds` have passed.
  bool read_to_end(double seconds) {
    const auto deadline = GetTickCount64() + static_cast<ULONGLONG>(seconds * 1000);
    while (GetTickCount64() < deadline)
      if (read_some()) return true;
    return false;
  }
  // Exit status once ended, else -1.
  long exit_code() const {
    DWORD code = 0;
    if (WaitForSingleObject(process.hProcess, 0) != WAIT_OBJECT_0) return -1;
    GetExitCodeProcess(process.hProcess, &code);
    return static_cast<long>(code);
  }
  ~CapturedRun() {
    if (read_end_) CloseHandle(read_end_);
    if (process.hProcess) {
      if (WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(process.hProcess, 1);
      WaitForSingleObject(process.hProcess, 10000);
      CloseHandle(process.hProcess);
      CloseHandle(process.hThread);
    }
  }

  PROCESS_INFORMATION process{};
  std::string output;

 private:
  HANDLE read_end_ = nullptr;
};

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

// The test build's stand-in for the web view (headless_web_view.cpp): its
// controller's calls and the answers to commands, one line each in a file.
class WebViewLog {
 public:
  WebViewLog()
      : path_(std::filesystem::temp_directory_path() /
              ("tv-web-view-" + std::to_string(GetCurrentProcessId()) + ".log")),
        env_(L"TESSVANE_TEST_WEB_VIEW_LOG", path_.wstring()) {
    std::filesystem::remove(path_);
  }
  ~WebViewLog() {
    std::error_code ec;
    std::filesystem::remove(path_, ec);
  }
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    std::ifstream in(path_);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  // Lines written from now on are the ones `since()` reports.
  void mark() { mark_ = lines().size(); }
  std::vector<std::string> since() const {
    auto all = lines();
    return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(std::min(mark_, all.size())),
                                    all.end());
  }
  // Waits until a line starting with `prefix` comes after the mark.
  bool wait_for(const std::string& prefix, double seconds = 30) const {
    return wait_until([&] {
      for (const auto& line : since())
        if (line.rfind(prefix, 0) == 0) return true;
      return false;
    }, seconds);
  }

 private:
  std::filesystem::path path_;
  ScopedEnv env_;
  size_t mark_ = 0;
};

// Sends one command as the page would ({command, arguments}) through the test
// build's page window; the answer is the log line "return <id> ok|error <json>".
inline bool send_page_command(DWORD pid, int id, const std::string& command,
                              const std::string& arguments_json = "{}") {
  HWND page = find_window_of(L"TessvaneTestPage", pid);
  if (!page) return false;
  const std::string body = "[{\"command\":\"" + command + "\",\"arguments\":" + arguments_json + "}]";
  COPYDATASTRUCT data{};
  data.dwData = static_cast<ULONG_PTR>(id);
  data.cbData = static_cast<DWORD>(body.size());
  data.lpData = const_cast<char*>(body.data());
  return SendMessageW(page, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data)) != 0;
}

// Has the test build's page window send the window a WM_DPICHANGED with
// `suggested` (its rectangle cannot be sent from another process).
inline bool send_dpi_change(DWORD pid, UINT dpi, const RECT& suggested) {
  HWND page = find_window_of(L"TessvaneTestPage", pid);
  if (!page) return false;
  char payload[sizeof(UINT) + sizeof(RECT)];
  std::memcpy(payload, &dpi, sizeof(dpi));
  std::memcpy(payload + sizeof(dpi), &suggested, sizeof(suggested));
  COPYDATASTRUCT data{};
  data.dwData = 0xD91;
  data.cbData = sizeof(payload);
  data.lpData = payload;
  return SendMessageW(page, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data)) != 0;
}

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
