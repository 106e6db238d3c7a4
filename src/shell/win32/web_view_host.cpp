// The window's side of hosting the web view: focus, moves, bounds and DPI.
#include "shell/win32/web_view_host.h"

#include "shell/win32/webview2_com.h"

namespace tv::shell {
namespace {

template <class Fn>
Fn user32_function(const char* name) {
  HMODULE user32 = GetModuleHandleW(L"user32.dll");
  return user32 ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(user32, name))) : nullptr;
}

UINT system_dpi() {
  // Windows 10 1607 and later; before, the screen's device context tells.
  static const auto get = user32_function<UINT(WINAPI*)()>("GetDpiForSystem");
  if (get) return get();
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
  ReleaseDC(nullptr, screen);
  return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

}  // namespace

void web_view_take_focus(App& app) {
  if (app.controller) app.controller->MoveFocus(wv2::kMoveFocusProgrammatic);
}

void web_view_parent_moved(App& app) {
  if (app.controller) app.controller->NotifyParentWindowPositionChanged();
}

void web_view_fill_window(App& app) {
  // The library's child window first, then the view inside it: both fill
  // the client area, so the view's bounds are the client rectangle.
  web_view_fit(app);
  RECT client{};
  if (app.controller && app.window && GetClientRect(app.window, &client))
    app.controller->put_Bounds(client);
}

UINT window_dpi(HWND hwnd) {
  static const auto get = user32_function<UINT(WINAPI*)(HWND)>("GetDpiForWindow");
  if (get && hwnd)
    if (const UINT dpi = get(hwnd); dpi > 0) return dpi;
  return system_dpi();
}

bool primary_button_down() {
  // The key state is the physical button's; with swapped buttons the primary is the right one.
  const int primary = GetSystemMetrics(SM_SWAPBUTTON) ? VK_RBUTTON : VK_LBUTTON;
  return (GetAsyncKeyState(primary) & 0x8000) != 0;
}

}  // namespace tv::shell
