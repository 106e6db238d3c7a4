#pragma once
// The Win32 shell's private view of the running application.
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "shell/common/app_core.h"

namespace tv::shell {

namespace wv2 {
struct ICoreWebView2Controller;
}

struct TrayEntry {
  UINT id = 0;  // the notification icon's id on the host window
  HICON icon = nullptr;
  HMENU menu = nullptr;
  TraySpec spec;
  TrayIcon handle;
};

struct App : AppCore {
  HWND window = nullptr;  // the window "main"
  HWND host = nullptr;    // hidden top-level window: tray callbacks, queued tasks
  void* web_view = nullptr;  // the web view library's instance, when there is one
  wv2::ICoreWebView2Controller* controller = nullptr;  // its controller (not owned), when there is one
  HICON small_icon = nullptr;
  HICON large_icon = nullptr;
  DWORD ui_thread = 0;
  std::vector<TrayEntry> trays;  // alive until the process ends
};

// One command from the page (UI thread): `id` names the web view call to answer.
void handle_page_call(App& app, const std::string& id, const std::string& request_json);

// Window classes, the window "main" and the host window (window.cpp).
Status create_host_window(App& app);
Status create_main_window(App& app);
void show_main_window(App& app);
LRESULT handle_tray_message(App& app, UINT message, WPARAM wparam, LPARAM lparam, bool& handled);
// The registered message Explorer broadcasts when the taskbar (re)appears.
UINT taskbar_created_message();
void readd_tray_icons(App& app);
HICON icon_from_rgba(const Icon& icon);

// The web view inside the window "main" (web_view.cpp). A test build links
// its own versions of these functions that attach no web view.
Status web_view_attach(App& app);
void web_view_fit(App& app);
void web_view_eval(App& app, const std::string& script);
void web_view_return(App& app, const std::string& id, bool ok, const std::string& json);
// Queues `task` on the UI thread through the web view; false when there is none.
bool web_view_dispatch(App& app, std::function<void()>* task);
// True while the web view shows the embedded page.
bool web_view_shows_local_content(App& app);

// Messages of the host window.
inline constexpr UINT kTaskMessage = WM_APP + 1;  // lParam: std::function<void()>*
inline constexpr UINT kTrayMessage = WM_APP + 2;  // a notification icon's mouse event
// Tray menu items carry command ids kTrayCommandBase + their position.
inline constexpr UINT kTrayCommandBase = 1000;
inline constexpr const wchar_t* kMainClass = L"TessvaneMainWindow";
inline constexpr const wchar_t* kHostClass = L"TessvaneTrayHost";
// The page's origin: answered from the embedded assets, never from a network.
inline constexpr const char* kOrigin = "https://tessvane.localhost";

}  // namespace tv::shell
