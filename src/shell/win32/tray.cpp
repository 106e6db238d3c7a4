// The tray: a notification icon on the host window, its popup menu, and the
// icon's return after Explorer restarts.
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include "common/windows/wide_text.h"
#include "shell/win32/app_internal.h"

namespace tv::shell {

UINT taskbar_created_message() {
  static const UINT message = RegisterWindowMessageW(L"TaskbarCreated");
  return message;
}

namespace {

NOTIFYICONDATAW icon_data(const App& app, const TrayEntry& entry) {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof(data);
  data.hWnd = app.host;
  data.uID = entry.id;
  data.uFlags = NIF_ICON | NIF_TIP | NIF_MESSAGE;
  data.uCallbackMessage = kTrayMessage;
  data.hIcon = entry.icon;
  const std::wstring tip = utf8_to_wide(entry.spec.tooltip);
  wcsncpy(data.szTip, tip.c_str(), sizeof(data.szTip) / sizeof(data.szTip[0]) - 1);
  return data;
}

void show_menu(App& app, TrayEntry& entry) {
  POINT at{};
  GetCursorPos(&at);
  // Without the foreground the menu would not close when the user clicks elsewhere.
  SetForegroundWindow(app.host);
  TrackPopupMenuEx(entry.menu, TPM_RIGHTBUTTON | TPM_BOTTOMALIGN, at.x, at.y, app.host, nullptr);
  PostMessageW(app.host, WM_NULL, 0, 0);
}

void send_icon_event(TrayEntry& entry, TrayIconEvent event) {
  if (entry.spec.on_icon) entry.spec.on_icon(entry.handle, event);
}

}  // namespace

LRESULT handle_tray_message(App& app, UINT message, WPARAM wparam, LPARAM lparam, bool& handled) {
  handled = false;
  if (message == WM_COMMAND && HIWORD(wparam) == 0) {
    // A menu choice: the item's position in its menu after the base id.
    const UINT command = LOWORD(wparam);
    for (auto& entry : app.trays) {
      if (command < kTrayCommandBase || command - kTrayCommandBase >= entry.spec.menu.items.size())
        continue;
      handled = true;
      const MenuEvent event{entry.spec.menu.items[command - kTrayCommandBase].id};
      if (entry.spec.on_menu) entry.spec.on_menu(app, event);
      return 0;
    }
    return 0;
  }
  if (message != kTrayMessage) return 0;
  handled = true;
  for (auto& entry : app.trays) {
    if (entry.id != static_cast<UINT>(wparam)) continue;
    using Kind = TrayIconEvent::Kind;
    const auto click = [](MouseButton b, MouseButtonState s) {
      return TrayIconEvent{Kind::Click, b, s};
    };
    switch (static_cast<UINT>(lparam)) {
      case WM_LBUTTONDOWN: send_icon_event(entry, click(MouseButton::Left, MouseButtonState::Down)); break;
      case WM_LBUTTONUP:
        send_icon_event(entry, click(MouseButton::Left, MouseButtonState::Up));
        if (entry.spec.menu_on_left_click) show_menu(app, entry);
        break;
      case WM_RBUTTONDOWN: send_icon_event(entry, click(MouseButton::Right, MouseButtonState::Down)); break;
      case WM_RBUTTONUP:
        send_icon_event(entry, click(MouseButton::Right, MouseButtonState::Up));
        show_menu(app, entry);
        break;
      case WM_MBUTTONDOWN: send_icon_event(entry, click(MouseButton::Middle, MouseButtonState::Down)); break;
      case WM_MBUTTONUP: send_icon_event(entry, click(MouseButton::Middle, MouseButtonState::Up)); break;
      case WM_LBUTTONDBLCLK:
        send_icon_event(entry, TrayIconEvent{Kind::DoubleClick, MouseButton::Left, MouseButtonState::Up});
        break;
      case WM_RBUTTONDBLCLK:
        send_icon_event(entry, TrayIconEvent{Kind::DoubleClick, MouseButton::Right, MouseButtonState::Up});
        break;
      case WM_MOUSEMOVE: send_icon_event(entry, TrayIconEvent{Kind::Move}); break;
      default: break;
    }
  }
  return 0;
}

void readd_tray_icons(App& app) {
  for (auto& entry : app.trays) {
    NOTIFYICONDATAW data = icon_data(app, entry);
    Shell_NotifyIconW(NIM_ADD, &data);
  }
}

Result<TrayIcon> make_tray_icon(App& app, TraySpec spec) {
  TrayEntry entry;
  entry.id = static_cast<UINT>(app.trays.size() + 1);
  entry.icon = icon_from_rgba(spec.icon);
  if (!entry.icon) return error("the tray icon image could not be made");
  entry.menu = CreatePopupMenu();
  if (!entry.menu) return error("the tray menu could not be created");
  for (size_t i = 0; i < spec.menu.items.size(); ++i) {
    const MenuItem& item = spec.menu.items[i];
    const UINT flags = MF_STRING | (item.enabled ? MF_ENABLED : MF_GRAYED);
    if (!AppendMenuW(entry.menu, flags, kTrayCommandBase + i, utf8_to_wide(item.text).c_str()))
      return error("the tray menu item `" + item.id + "` could not be created");
  }
  entry.handle = TrayIcon{&app, app.context.config.identifier};
  entry.spec = std::move(spec);
  NOTIFYICONDATAW data = icon_data(app, entry);
  if (!Shell_NotifyIconW(NIM_ADD, &data)) return error("the tray icon could not be added");
  TrayIcon handle = entry.handle;
  app.trays.push_back(std::move(entry));
  return handle;
}

// The taskbar's notification area is the host; the icon is put back when
// Explorer restarts, so once added it stays reachable.
bool tray_host_present(const App& app) { return !app.trays.empty(); }

}  // namespace tv::shell
