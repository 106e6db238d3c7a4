// The window core module's Win32 calls on the window "main".
#include "common/windows/wide_text.h"
#include "shell/win32/app_internal.h"
#include "shell/win32/web_view_host.h"

namespace tv::shell {

WindowFacts window_facts(App& app) {
  HWND hwnd = app.window;
  const LONG_PTR style = GetWindowLongPtrW(hwnd, GWL_STYLE);
  wchar_t title[512] = {};
  GetWindowTextW(hwnd, title, 512);
  RECT client{}, outer{};
  GetClientRect(hwnd, &client);
  GetWindowRect(hwnd, &outer);
  POINT origin{0, 0};
  ClientToScreen(hwnd, &origin);

  WindowFacts facts;
  facts.focused = GetForegroundWindow() == hwnd;
  facts.maximized = IsZoomed(hwnd) != FALSE;
  facts.minimized = IsIconic(hwnd) != FALSE;
  facts.fullscreen = false;
  facts.resizable = (style & WS_THICKFRAME) != 0;
  facts.decorated = (style & WS_CAPTION) == WS_CAPTION;
  facts.always_on_top = (GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
  facts.title = wide_to_utf8(title);
  facts.scale_factor = static_cast<double>(window_dpi(hwnd)) / 96.0;
  facts.inner_size = {client.right - client.left, client.bottom - client.top};
  facts.outer_size = {outer.right - outer.left, outer.bottom - outer.top};
  facts.inner_position = {origin.x, origin.y};
  facts.outer_position = {outer.left, outer.top};
  return facts;
}

Status window_start_dragging(App& app) {
  // The page asks while its mouse button is down: the system's move loop
  // takes the window, as on a title bar, until the button is released.
  if (!primary_button_down()) return error("No mouse button is held down to drag with.");
  POINT at{};
  GetCursorPos(&at);
  ReleaseCapture();
  SendMessageW(app.window, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(at.x, at.y));
  web_view_parent_moved(app);
  return ok_status();
}

void window_toggle_maximize(App& app) {
  // A window that cannot be resized cannot be maximised either.
  if (GetWindowLongPtrW(app.window, GWL_STYLE) & WS_THICKFRAME)
    ShowWindow(app.window, IsZoomed(app.window) ? SW_RESTORE : SW_MAXIMIZE);
}

}  // namespace tv::shell
