#pragma once
// The running application as every shell keeps it, and the seam between the
// engine-neutral code (src/shell/common, src/shell/plugins) and each shell's
// own calls (gtk/, win32/). Compiled into each shell's library.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "shell/dialog_options.h"
#include "shell/event_listeners.h"
#include "shell/shell.h"

namespace tv::shell {

// The engine-neutral half of App: each shell's App derives from it.
struct AppCore {
  Context context;
  Builder hooks;
  StateManager states;
  EventListeners listeners;
  std::string main_label = "main";
  std::atomic<int> exit_code{0};
  bool setup_done = false;
};

// ---------------------------------------------------------------- each shell

// The shared code sees App only declared; this reaches its shared half.
AppCore& app_core(App& app);
const AppCore& app_core(const App& app);

// Runs `fn` on the main thread: at once when called there, else queued.
void run_on_main(std::function<void()> fn);

// Hands an event to every page listener (main thread).
void deliver_event(App& app, const std::string& event, const std::string& payload_json);

// What the window module reads of the window "main"; sizes and positions in
// physical pixels.
struct WindowSize {
  int64_t width = 0;
  int64_t height = 0;
};
struct WindowPosition {
  int64_t x = 0;
  int64_t y = 0;
};
struct WindowFacts {
  bool focused = false;
  bool maximized = false;
  bool minimized = false;
  bool fullscreen = false;
  bool resizable = false;
  bool decorated = false;
  bool always_on_top = false;
  std::string title;
  double scale_factor = 1.0;
  WindowSize inner_size;
  WindowSize outer_size;
  WindowPosition inner_position;
  WindowPosition outer_position;
};
// The window "main" exists when these are called.
WindowFacts window_facts(App& app);
// Lets the system move the window with the mouse button the page holds down;
// an error when none is held.
Status window_start_dragging(App& app);
// Maximises or restores the window; a window that cannot be resized stays as it is.
void window_toggle_maximize(App& app);

// The dialog plug-in's choosers and message boxes: each answers `reply` once
// the user closes it (a chooser closed without a choice: null).
void show_open_dialog(App& app, const OpenDialogOptions& options, Reply reply);
void show_message_dialog(App& app, const MessageDialogOptions& options, Reply reply);

// The autostart plug-in's setting, kept by each shell its own way: starting
// `exe` with no arguments at login.
Result<bool> start_at_login_enabled(App& app);
Status start_at_login_enable(App& app, const std::filesystem::path& exe);
Status start_at_login_disable(App& app);

// ---------------------------------------------------------------- shared

// Writes the message to standard error and ends the process.
[[noreturn]] void fatal(const std::string& message);

// A reply's value as JSON text (the page parses it back, keeping key order).
std::string reply_json(const nlohmann::ordered_json& value);

// The window "main"'s configuration, the first configured window; its label
// becomes main_label.
Result<WindowConfig> main_window_config(App& app);

// One message from the page, {command, arguments}: checked, routed through the
// permission set and answered by `reply`. `local_content`: the web view shows
// the embedded page.
void handle_command_message(App& app, const nlohmann::json& body, bool local_content, Reply reply);

// "plugin:app|..", "plugin:event|..", "plugin:window|.." and the other core modules.
void handle_core_command(App& app, const std::string& module, const std::string& command,
                         const nlohmann::json& args, Reply reply);

}  // namespace tv::shell
