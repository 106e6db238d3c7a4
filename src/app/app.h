#pragma once
// The application's wiring into the desktop shell: the run function and the
// hooks it installs.
#include "common/result.h"
#include "shell/shell.h"

namespace tv {

struct RunOptions {
  bool automation = false;  // test builds only: WebKitWebDriver drives the window
};

// Assembles the shell and runs its event loop; never returns.
[[noreturn]] void run(const RunOptions& options);

// Called once on the main thread after the window "main" exists.
Status setup_app(shell::App& app);

// Builds the tray icon and its four-item menu.
Status build_tray(shell::App& app);

void on_tray_menu_event(shell::App& app, const shell::MenuEvent& event);
void on_tray_icon_event(const shell::TrayIcon& tray, const shell::TrayIconEvent& event);
void on_window_event(const shell::Window& window, shell::WindowEvent& event);

}  // namespace tv
