// The shell's core modules reached as "plugin:<module>|<command>": app,
// event and window. Commands of the other core modules are permitted but
// not provided by this shell, and say so.
#include "shell/bridge.h"
#include "shell/plugins/core_modules.h"
#include "shell/gtk/app_internal.h"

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

ordered_json size_json(int w, int h) { return ordered_json{{"width", w}, {"height", h}}; }
ordered_json position_json(int x, int y) { return ordered_json{{"x", x}, {"y", y}}; }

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
  GtkWindow* win = app.window;
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(win));
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(win));
  const GdkWindowState state = gdk ? gdk_window_get_state(gdk) : GdkWindowState{};

  if (command == "show") return done(window_show(*window));
  if (command == "hide") return done(window_hide(*window));
  if (command == "minimize") return done(window_minimize(*window));
  if (command == "set_focus") return done(window_set_focus(*window));
  if (command == "close") return done(window_request_close(*window));
  if (command == "start_dragging") {
    if (!app.pressed.valid) return reply.reject("No mouse button is held down to drag with.");
    gtk_window_begin_move_drag(win, app.pressed.button, app.pressed.x_root, app.pressed.y_root,
                               app.pressed.time);
    app.pressed.valid = false;
    return reply.resolve(nullptr);
  }
  if (command == "internal_toggle_maximize") {
    // A window that cannot be resized cannot be maximised either.
    if (gtk_window_get_resizable(win)) {
      if (gtk_window_is_maximized(win)) gtk_window_unmaximize(win);
      else gtk_window_maximize(win);
    }
    return reply.resolve(nullptr);
  }
  if (command == "is_visible") return reply.resolve(window_is_visible(*window));
  if (command == "is_focused") return reply.resolve(static_cast<bool>(gtk_window_is_active(win)));
  if (command == "is_maximized") return reply.resolve(static_cast<bool>(gtk_window_is_maximized(win)));
  if (command == "is_minimized") return reply.resolve((state & GDK_WINDOW_STATE_ICONIFIED) != 0);
  if (command == "is_fullscreen") return reply.resolve((state & GDK_WINDOW_STATE_FULLSCREEN) != 0);
  if (command == "is_resizable") return reply.resolve(static_cast<bool>(gtk_window_get_resizable(win)));
  if (command == "is_decorated") return reply.resolve(static_cast<bool>(gtk_window_get_decorated(win)));
  if (command == "is_always_on_top") return reply.resolve((state & GDK_WINDOW_STATE_ABOVE) != 0);
  if (command == "is_closable" || command == "is_maximizable" || command == "is_minimizable" ||
      command == "is_enabled")
    return reply.resolve(true);
  if (command == "title") return reply.resolve(std::string(gtk_window_get_title(win) ? gtk_window_get_title(win) : ""));
  if (command == "scale_factor") return reply.resolve(static_cast<double>(scale));
  if (command == "theme") return reply.resolve("light");
  if (command == "get_all_windows") return reply.resolve(ordered_json::array({app.main_label}));
  if (command == "inner_size" || command == "outer_size") {
    int w = 0, h = 0;
    gtk_window_get_size(win, &w, &h);
    return reply.resolve(size_json(w * scale, h * scale));
  }
  if (command == "inner_position" || command == "outer_position") {
    int x = 0, y = 0;
    gtk_window_get_position(win, &x, &y);
    return reply.resolve(position_json(x * scale, y * scale));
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
