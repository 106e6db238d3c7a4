// The tray menu and icon, the two tray handlers, and close-to-hide (or to
// the task list where no tray host shows the icon).
#include "app/app.h"
#include "state/app_state.h"

namespace tv {

Status build_tray(shell::App& app) {
  static const std::pair<const char*, const char*> items[] = {
      {"open", "Open Tessvane"},
      {"pause", "Pause Server"},
      {"resume", "Resume Server"},
      {"exit", "Exit Tessvane"},
  };
  std::vector<shell::MenuItem> menu_items;
  for (const auto& [id, text] : items) {
    auto item = shell::make_menu_item(id, text, true, "");
    if (!item) return error(item.error());
    menu_items.push_back(std::move(item).value());
  }
  auto menu = shell::make_menu(std::move(menu_items));
  if (!menu) return error(menu.error());

  shell::TraySpec spec;
  spec.icon = shell::app_context(app).default_window_icon;
  spec.tooltip = "Tessvane Desktop";
  spec.menu = std::move(menu).value();
  spec.menu_on_left_click = false;
  spec.on_menu = on_tray_menu_event;
  spec.on_icon = on_tray_icon_event;
  auto tray = shell::make_tray_icon(app, std::move(spec));
  if (!tray) return error(tray.error());
  return ok_status();
}

void on_tray_menu_event(shell::App& app, const shell::MenuEvent& event) {
  if (event.id == "open") {
    if (auto window = shell::get_window(app, "main")) {
      (void)shell::window_show(*window);
      (void)shell::window_set_focus(*window);
    }
  } else if (event.id == "pause" || event.id == "resume") {
    if (auto state = shell::state_manager(app).try_get<AppState>())
      state->paused.store(event.id == "pause");
  } else if (event.id == "exit") {
    shell::exit_app(app, 0);
  }
}

void on_tray_icon_event(const shell::TrayIcon& tray, const shell::TrayIconEvent& event) {
  if (event.kind != shell::TrayIconEvent::Kind::Click || event.button != shell::MouseButton::Left ||
      event.state != shell::MouseButtonState::Up)
    return;
  if (auto window = shell::get_window(*tray.app, "main")) {
    // Each request is made even when an earlier one failed.
    (void)shell::window_show(*window);
    (void)shell::window_unminimize(*window);
    (void)shell::window_set_focus(*window);
  }
}

void on_window_event(const shell::Window& window, shell::WindowEvent& event) {
  if (event.kind != shell::WindowEventKind::CloseRequested) return;
  event.prevent_close();
  // Without a tray host the icon shows nowhere: a hidden window could never
  // be opened again, so it goes to the task list instead.
  if (window.app && !shell::tray_host_present(*window.app))
    (void)shell::window_minimize(window);
  else
    (void)shell::window_hide(window);
}

}  // namespace tv
