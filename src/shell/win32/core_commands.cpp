// The shell's core modules reached as "plugin:<module>|<command>": app,
// event and window. Commands of the other core modules are permitted but
// not provided by this shell, and say so.
#include "shell/bridge.h"
#include "shell/plugins/core_modules.h"
#include "shell/win32/app_internal.h"
#include "shell/win32/web_view_host.h"
#include "shell/win32/wide_text.h"

namespace tv::shell {
namespace {

using nlohmann::ordered_json;

std::string full(const std::string& module, const std::string& command) { return core_command_name(module, command); }

void handle_app(App& app, const std::string& command, Reply reply) {
  handle_app_module(app.context, command, reply);
}

void handle_event(App& app, const std::string& command, const nlohmann::json& args, Reply reply) {
  handle_event_module(
      app.listeners, [&app](const std::string& event, const std::string& payload) { deliver_event(app, event, payload); },
      command, args, reply);
}

ordered_json size_json(LONG w, LONG h) { return ordered_json{{"width", w}, {"height", h}}; }
ordered_json position_json(LONG x, LONG y) { return ordered_json{{"x", x}, {"y", y}}; }

void handle_window(App& app, const std::string& command, const nlohmann::json& args, Reply reply) {
  const std::string name = full("window", command);
  auto label = read_optional_arg<std::string>(args, "label", name, app.main_label);
  if (!label) return reply.reject(label.error());
  auto window = get_window(app, label.value());
  if (!window) return reply.reject("window `" + label.value() + "` not found");
  const auto done = [&](const Status& s) {
    if (s) reply.resolve(nullptr);
    else reply.reject(s.error());
  };
  HWND hwnd = app.window;
  const LONG_PTR style = GetWindowLongPtrW(hwnd, GWL_STYLE);

  if (command == "show") return done(window_show(*window));
  if (command == "hide") return done(window_hide(*window));
  if (command == "minimize") return done(window_minimize(*window));
  if (command == "set_focus") return done(window_set_focus(*window));
  if (command == "close") return done(window_request_close(*window));
  // The page asks while its mouse button is down: the system moves the window.
  if (command == "start_dragging") return done(drag_window(app));
  if (command == "internal_toggle_maximize") {
    // A window that cannot be resized cannot be maximised either.
    if (style & WS_THICKFRAME) ShowWindow(hwnd, IsZoomed(hwnd) ? SW_RESTORE : SW_MAXIMIZE);
    return reply.resolve(nullptr);
  }
  if (command == "is_visible") return reply.resolve(window_is_visible(*window));
  if (command == "is_focused") return reply.resolve(GetForegroundWindow() == hwnd);
  if (command == "is_maximized") return reply.resolve(IsZoomed(hwnd) != FALSE);
  if (command == "is_minimized") return reply.resolve(IsIconic(hwnd) != FALSE);
  if (command == "is_fullscreen") return reply.resolve(false);
  if (command == "is_resizable") return reply.resolve((style & WS_THICKFRAME) != 0);
  if (command == "is_decorated") return reply.resolve((style & WS_CAPTION) == WS_CAPTION);
  if (command == "is_always_on_top")
    return reply.resolve((GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0);
  if (command == "is_closable" || command == "is_maximizable" || command == "is_minimizable" ||
      command == "is_enabled")
    return reply.resolve(true);
  if (command == "title") {
    wchar_t title[512] = {};
    GetWindowTextW(hwnd, title, 512);
    return reply.resolve(narrow(title));
  }
  if (command == "scale_factor") return reply.resolve(static_cast<double>(window_dpi(hwnd)) / 96.0);
  if (command == "theme") return reply.resolve("light");
  if (command == "get_all_windows") return reply.resolve(ordered_json::array({app.main_label}));
  RECT r{};
  if (command == "inner_size") {
    GetClientRect(hwnd, &r);
    return reply.resolve(size_json(r.right - r.left, r.bottom - r.top));
  }
  if (command == "outer_size") {
    GetWindowRect(hwnd, &r);
    return reply.resolve(size_json(r.right - r.left, r.bottom - r.top));
  }
  if (command == "inner_position") {
    POINT origin{0, 0};
    ClientToScreen(hwnd, &origin);
    return reply.resolve(position_json(origin.x, origin.y));
  }
  if (command == "outer_position") {
    GetWindowRect(hwnd, &r);
    return reply.resolve(position_json(r.left, r.top));
  }
  reply.reject(name + " is not available in this shell");
}

}  // namespace

void handle_core_command(App& app, const std::string& module, const std::string& command,
                         const nlohmann::json& args, Reply reply) {
  if (module == "app") return handle_app(app, command, reply);
  if (module == "event") return handle_event(app, command, args, reply);
  if (module == "window") return handle_window(app, command, args, reply);
  reply.reject(full(module, command) + " is not available in this shell");
}

}  // namespace tv::shell
