#pragma once
// The desktop shell: one window with a web view, the command and event
// bridges, plug-ins, the tray and the event loop. Implemented on GTK 3 +
// WebKitGTK (gtk/) and on Win32 + WebView2 (win32/); the application sees only
// this interface. Every function here runs on the main thread unless it says
// otherwise.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "shell/app_handle.h"
#include "shell/context.h"
#include "shell/state_manager.h"

namespace tv::shell {

struct App;  // the running application; lives until the process ends

// Answers one command exactly once. Safe to use and to drop on any thread;
// a reply dropped unanswered rejects the page's promise.
class Reply {
 public:
  struct State;
  explicit Reply(std::shared_ptr<State> state) : state_(std::move(state)) {}
  void resolve(const nlohmann::ordered_json& value) const;
  void reject(const std::string& text) const;
  void answer(const Result<nlohmann::ordered_json>& result) const;

 private:
  std::shared_ptr<State> state_;
};

// A plug-in: its commands arrive as "plugin:<name>|<command>" once the
// permission check passed; `init_script` runs at document start in every page.
struct Plugin {
  std::string name;
  std::function<void(App&, const std::string& command, const nlohmann::json& args, Reply reply)>
      handle;
  std::string init_script;
};

struct Window {
  App* app = nullptr;
  std::string label;
};

enum class WindowEventKind { CloseRequested, Focused, Unfocused, Destroyed };

struct WindowEvent {
  WindowEventKind kind;
  bool close_prevented = false;
  void prevent_close() { close_prevented = true; }
};

using SetupHook = std::function<Status(App&)>;
using WindowEventHook = std::function<void(const Window&, WindowEvent&)>;
// The application's own commands (bare names); nullopt for an unknown name.
using CommandHook = std::function<std::optional<Result<nlohmann::ordered_json>>(
    App&, std::string_view name, const nlohmann::json& args)>;

struct Builder {
  std::vector<Plugin> plugins;
  SetupHook setup;
  WindowEventHook window_event;
  CommandHook invoke;
  // Test-only: lets WebKitWebDriver create and drive the window (GTK only).
  bool automation = false;

  Builder& plugin(Plugin p) {
    plugins.push_back(std::move(p));
    return *this;
  }
  Builder& setup_hook(SetupHook h) {
    setup = std::move(h);
    return *this;
  }
  Builder& window_event_hook(WindowEventHook h) {
    window_event = std::move(h);
    return *this;
  }
  Builder& invoke_handler(CommandHook h) {
    invoke = std::move(h);
    return *this;
  }
};

// Builds the application from the builder and the context (GTK is set up here).
Result<App*> build_app(Builder builder, Context context);
// Runs the event loop; creates the window "main", calls the setup hook, and
// ends the process with the code given to exit_app. Never returns.
[[noreturn]] void run_app(App& app);

void exit_app(App& app, int code);
void restart_app(App& app);

const Context& app_context(const App& app);
StateManager& state_manager(App& app);
AppHandle app_handle(App& app);
// The per-user application folder (config root joined with the identifier); not created.
Result<std::filesystem::path> app_folder(const App& app);

std::optional<Window> get_window(App& app, std::string_view label);
Status window_show(const Window& w);
Status window_hide(const Window& w);
Status window_unminimize(const Window& w);
Status window_minimize(const Window& w);
Status window_set_focus(const Window& w);
// A close request: the window-event hook may veto it; otherwise the window is destroyed.
Status window_request_close(const Window& w);
bool window_is_visible(const Window& w);

// Tray: items, menu and icon.
struct MenuItem {
  std::string id;
  std::string text;
  bool enabled = true;
  std::string accelerator;  // empty: none
};
Result<MenuItem> make_menu_item(std::string id, std::string text, bool enabled,
                                std::string accelerator);
struct Menu {
  std::vector<MenuItem> items;
};
Result<Menu> make_menu(std::vector<MenuItem> items);

struct MenuEvent {
  std::string id;
};
enum class MouseButton { Left, Right, Middle };
enum class MouseButtonState { Up, Down };
struct TrayIconEvent {
  enum class Kind { Click, DoubleClick, Enter, Move, Leave } kind = Kind::Click;
  MouseButton button = MouseButton::Left;
  MouseButtonState state = MouseButtonState::Up;
};
struct TrayIcon {
  App* app = nullptr;
  std::string id;
};
struct TraySpec {
  Icon icon;
  std::string tooltip;
  Menu menu;
  bool menu_on_left_click = false;
  std::function<void(App&, const MenuEvent&)> on_menu;
  std::function<void(const TrayIcon&, const TrayIconEvent&)> on_icon;
};
// The shell keeps the icon for the rest of the process.
Result<TrayIcon> make_tray_icon(App& app, TraySpec spec);
// Whether a tray host shows the icon. Followed from the first tray icon on
// (a host may appear or go later); false until that is known.
bool tray_host_present(const App& app);

// The four plug-ins the application registers.
Plugin dialog_plugin();
Plugin updater_plugin();
Plugin process_plugin();
Plugin autostart_plugin();

}  // namespace tv::shell
