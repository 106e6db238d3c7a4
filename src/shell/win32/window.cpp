// The window "main" (frameless, fixed size, centred) and the hidden host
// window that receives tray callbacks and queued tasks.
#include <dwmapi.h>

#include <cmath>
#include <cstring>

#include "common/system_error_text.h"
#include "common/windows/wide_text.h"
#include "shell/win32/app_internal.h"
#include "shell/win32/web_view_host.h"

namespace tv::shell {
namespace {

App* app_of(HWND hwnd) { return reinterpret_cast<App*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)); }

void send_window_event(App& app, WindowEventKind kind, WindowEvent* out = nullptr) {
  WindowEvent event{kind};
  if (app.hooks.window_event) app.hooks.window_event(Window{&app, app.main_label}, event);
  if (out) *out = event;
}

LRESULT CALLBACK main_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    return DefWindowProcW(hwnd, message, wparam, lparam);
  }
  App* app = app_of(hwnd);
  if (!app) return DefWindowProcW(hwnd, message, wparam, lparam);
  switch (message) {
    case WM_CLOSE: {
      // The title-bar button, Alt+F4 and the page's close all arrive here.
      WindowEvent event{WindowEventKind::CloseRequested};
      send_window_event(*app, WindowEventKind::CloseRequested, &event);
      if (!event.close_prevented) DestroyWindow(hwnd);
      return 0;
    }
    case WM_ACTIVATE: {
      const bool active = LOWORD(wparam) != WA_INACTIVE;
      send_window_event(*app, active ? WindowEventKind::Focused : WindowEventKind::Unfocused);
      break;  // the default puts the focus on the frame when activated: WM_SETFOCUS
    }
    case WM_SETFOCUS:
      // Activated, or restored while active: typing goes to the page. The
      // one place that hands focus on, so the page sees a single focus.
      web_view_take_focus(*app);
      return 0;
    case WM_MOVE:
    case WM_EXITSIZEMOVE:
      web_view_parent_moved(*app);
      return 0;
    case WM_SIZE:
      web_view_fill_window(*app);
      return 0;
    case WM_DPICHANGED: {
      // Moved to a monitor of another scale: the suggested rectangle keeps
      // the window's logical size there; WM_SIZE refits the view.
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      SetWindowPos(hwnd, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_DESTROY:
      app->window = nullptr;
      send_window_event(*app, WindowEventKind::Destroyed);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

LRESULT CALLBACK host_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    return DefWindowProcW(hwnd, message, wparam, lparam);
  }
  App* app = app_of(hwnd);
  if (!app) return DefWindowProcW(hwnd, message, wparam, lparam);
  if (message == kTaskMessage) {
    auto* task = reinterpret_cast<std::function<void()>*>(lparam);
    (*task)();
    delete task;
    return 0;
  }
  if (message == taskbar_created_message() && message != 0) {
    readd_tray_icons(*app);
    return 0;
  }
  bool handled = false;
  const LRESULT result = handle_tray_message(*app, message, wparam, lparam, handled);
  if (handled) return result;
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

HICON load_resource_icon(int size) {
  // Resource 1 is icons/icon.ico; a build without resources uses the RGBA icon.
  return static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1), IMAGE_ICON,
                                       size, size, LR_DEFAULTCOLOR));
}

// Sizes the window for the DPI of the monitor it is on (logical pixels at
// 96 DPI) and centres it in that monitor's work area when asked.
void size_for_monitor(HWND hwnd, const WindowConfig& wc) {
  const double scale = static_cast<double>(window_dpi(hwnd)) / 96.0;
  const int width = static_cast<int>(std::lround(wc.width * scale));
  const int height = static_cast<int>(std::lround(wc.height * scale));
  RECT now{};
  GetWindowRect(hwnd, &now);
  int x = now.left, y = now.top;
  MONITORINFO monitor{};
  monitor.cbSize = sizeof(monitor);
  if (wc.center && GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTOPRIMARY), &monitor)) {
    const RECT& work = monitor.rcWork;
    x = work.left + ((work.right - work.left) - width) / 2;
    y = work.top + ((work.bottom - work.top) - height) / 2;
  }
  SetWindowPos(hwnd, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

Status last_error(const std::string& what) {
  return error(what + ": " + windows_error_text(GetLastError()));
}

}  // namespace

HICON icon_from_rgba(const Icon& icon) {
  if (icon.width <= 0 || icon.height <= 0) return nullptr;
  BITMAPV5HEADER header{};
  header.bV5Size = sizeof(header);
  header.bV5Width = icon.width;
  header.bV5Height = -icon.height;  // top-down rows
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  header.bV5Compression = BI_BITFIELDS;
  header.bV5RedMask = 0x00FF0000;
  header.bV5GreenMask = 0x0000FF00;
  header.bV5BlueMask = 0x000000FF;
  header.bV5AlphaMask = 0xFF000000;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  HBITMAP color = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS,
                                   &bits, nullptr, 0);
  ReleaseDC(nullptr, screen);
  if (!color) return nullptr;
  auto* out = static_cast<unsigned char*>(bits);
  const size_t pixels = static_cast<size_t>(icon.width) * static_cast<size_t>(icon.height);
  for (size_t i = 0; i < pixels; ++i) {  // RGBA -> BGRA
    out[i * 4 + 0] = icon.rgba[i * 4 + 2];
    out[i * 4 + 1] = icon.rgba[i * 4 + 1];
    out[i * 4 + 2] = icon.rgba[i * 4 + 0];
    out[i * 4 + 3] = icon.rgba[i * 4 + 3];
  }
  HBITMAP mask = CreateBitmap(icon.width, icon.height, 1, 1, nullptr);
  ICONINFO info{};
  info.fIcon = TRUE;
  info.hbmColor = color;
  info.hbmMask = mask;
  HICON result = CreateIconIndirect(&info);
  DeleteObject(color);
  DeleteObject(mask);
  return result;
}

Status create_host_window(App& app) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = host_proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = kHostClass;
  if (!RegisterClassExW(&wc)) return last_error("the tray window class could not be registered");
  // A top-level window (never shown), so that it hears Explorer's TaskbarCreated broadcast.
  app.host = CreateWindowExW(WS_EX_TOOLWINDOW, kHostClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr,
                             nullptr, GetModuleHandleW(nullptr), &app);
  if (!app.host) return last_error("the tray window could not be created");
  return ok_status();
}

Status create_main_window(App& app) {
  const auto config = main_window_config(app);
  if (!config) return error(config.error());
  const WindowConfig& wc = config.value();

  app.small_icon = load_resource_icon(GetSystemMetrics(SM_CXSMICON));
  app.large_icon = load_resource_icon(GetSystemMetrics(SM_CXICON));
  if (!app.small_icon) app.small_icon = icon_from_rgba(app.context.default_window_icon);
  if (!app.large_icon) app.large_icon = app.small_icon;

  WNDCLASSEXW cls{};
  cls.cbSize = sizeof(cls);
  cls.style = CS_DROPSHADOW;
  cls.lpfnWndProc = main_proc;
  cls.hInstance = GetModuleHandleW(nullptr);
  cls.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  cls.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  cls.lpszClassName = kMainClass;
  cls.hIcon = app.large_icon;
  cls.hIconSm = app.small_icon;
  if (!RegisterClassExW(&cls)) return last_error("the window class could not be registered");

  // Opened at its logical size, then sized for the monitor it is on and
  // centred there. A centred window starts at the origin, which lies on the
  // primary monitor.
  const int width = static_cast<int>(std::lround(wc.width));
  const int height = static_cast<int>(std::lround(wc.height));
  const int x = wc.center ? 0 : CW_USEDEFAULT, y = wc.center ? 0 : CW_USEDEFAULT;
  // No frame: a popup window. It still has a system menu (Alt+F4, the task
  // bar's Close) and can be minimised; without a sizing border or maximise
  // box it cannot be resized.
  DWORD style = WS_POPUP | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
  if (wc.decorations) style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
  if (wc.resizable) style |= WS_THICKFRAME | WS_MAXIMIZEBOX;
  app.window = CreateWindowExW(WS_EX_APPWINDOW, kMainClass, utf8_to_wide(wc.title).c_str(), style, x, y,
                               width, height, nullptr, nullptr, GetModuleHandleW(nullptr), &app);
  if (!app.window) return last_error("the window could not be created");
  size_for_monitor(app.window, wc);

  // Rounded corners where the system offers them (Windows 11); elsewhere square.
  const DWORD round = 2;  // DWMWCP_ROUND
  DwmSetWindowAttribute(app.window, 33 /* DWMWA_WINDOW_CORNER_PREFERENCE */, &round, sizeof(round));
  SendMessageW(app.window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(app.small_icon));
  SendMessageW(app.window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(app.large_icon));
  return ok_status();
}

void show_main_window(App& app) {
  const auto& configs = app.context.config.windows;
  if (!app.window || configs.empty() || !configs.front().visible) return;
  ShowWindow(app.window, SW_SHOW);
  UpdateWindow(app.window);
  if (configs.front().focus) {
    SetForegroundWindow(app.window);
    web_view_take_focus(app);
  }
}

// ---------------------------------------------------------------- window operations

std::optional<Window> get_window(App& app, std::string_view label) {
  if (!app.window || label != app.main_label) return std::nullopt;
  return Window{&app, std::string(label)};
}

namespace {
HWND hwnd_of(const Window& w) { return w.app && w.label == w.app->main_label ? w.app->window : nullptr; }
Status missing_window(const Window& w) { return error("window `" + w.label + "` not found"); }
}  // namespace

Status window_show(const Window& w) {
  HWND hwnd = hwnd_of(w);
  if (!hwnd) return missing_window(w);
  ShowWindow(hwnd, SW_SHOW);  // activates a hidden window: WM_SETFOCUS moves the focus
  return ok_status();
}

Status window_hide(const Window& w) {
  HWND hwnd = hwnd_of(w);
  if (!hwnd) return missing_window(w);
  ShowWindow(hwnd, SW_HIDE);
  return ok_status();
}

Status window_unminimize(const Window& w) {
  HWND hwnd = hwnd_of(w);
  if (!hwnd) return missing_window(w);
  if (IsIconic(hwnd)) ShowWindow(hwnd, SW_RESTORE);  // restored active: WM_SETFOCUS moves the focus
  return ok_status();
}

Status window_minimize(const Window& w) {
  HWND hwnd = hwnd_of(w);
  if (!hwnd) return missing_window(w);
  ShowWindow(hwnd, SW_MINIMIZE);
  return ok_status();
}

Status window_set_focus(const Window& w) {
  HWND hwnd = hwnd_of(w);
  if (!hwnd) return missing_window(w);
  // Windows lets a process take the foreground only in some states; the
  // tray click and the menu choice give it that right.
  SetForegroundWindow(hwnd);
  // Not SetFocus on the frame: that would take the focus back out of the
  // page after activation put it there.
  web_view_take_focus(*w.app);
  return ok_status();
}

Status window_request_close(const Window& w) {
  HWND hwnd = hwnd_of(w);
  if (!hwnd) return missing_window(w);
  SendMessageW(hwnd, WM_CLOSE, 0, 0);
  return ok_status();
}

bool window_is_visible(const Window& w) {
  HWND hwnd = hwnd_of(w);
  return hwnd && IsWindowVisible(hwnd);
}

}  // namespace tv::shell
