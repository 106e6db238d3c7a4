// The shell's core modules reached as "plugin:<module>|<command>": app,
// event and window. Commands of the other core modules are permitted but
// not provided by this shell, and say so.
#include "shell/bridge.h"
#include "shell/common/app_core.h"
#include "shell/plugins/core_modules.h"

namespace tv::shell {
namespace {

using nlohmann::ordered_json;

ordered_json size_json(const WindowSize& s) { return ordered_json{{"width", s.width}, {"height", s.height}}; }
ordered_json position_json(const WindowPosition& p) { return ordered_json{{"x", p.x}, {"y", p.y}}; }

void handle_window(App& app, const std::string& command, const nlohmann::json& args, Reply reply) {
  const AppCore& core = app_core(app);
  const std::string name = core_command_name("window", command);
  auto label = read_optional_arg<std::string>(args, "label", name, core.main_label);
  if (!label) return reply.reject(label.error());
  auto window = get_window(app, label.value());
  if (!window) return reply.reject("window `" + label.value() + "` not found");
  const auto done = [&](const Status& s) {
    if (s) reply.resolve(nullptr);
    else reply.reject(s.error());
  };

  if (command == "show") return done(window_show(*window));
  if (command == "hide") return done(window_hide(*window));
  if (command == "minimize") return done(window_minimize(*window));
  if (command == "set_focus") return done(window_set_focus(*window));
  if (command == "close") return done(window_request_close(*window));
  if (command == "start_dragging") return done(window_start_dragging(app));
  if (command == "internal_toggle_maximize") {
    window_toggle_maximize(app);
    return reply.resolve(nullptr);
  }
  if (command == "is_visible") return reply.resolve(window_is_visible(*window));
  if (command == "is_closable" || command == "is_maximizable" || command == "is_minimizable" ||
      command == "is_enabled")
    return reply.resolve(true);
  if (command == "theme") return reply.resolve("light");
  if (command == "get_all_windows") return reply.resolve(ordered_json::array({core.main_label}));

  const WindowFacts facts = window_facts(app);
  if (command == "is_focused") return reply.resolve(facts.focused);
  if (command == "is_maximized") return reply.resolve(facts.maximized);
  if (command == "is_minimized") return reply.resolve(facts.minimized);
  if (command == "is_fullscreen") return reply.resolve(facts.fullscreen);
  if (command == "is_resizable") return reply.resolve(facts.resizable);
  if (command == "is_decorated") return reply.resolve(facts.decorated);
  if (command == "is_always_on_top") return reply.resolve(facts.always_on_top);
  if (command == "title") return reply.resolve(facts.title);
  if (command == "scale_factor") return reply.resolve(facts.scale_factor);
  if (command == "inner_size") return reply.resolve(size_json(facts.inner_size));
  if (command == "outer_size") return reply.resolve(size_json(facts.outer_size));
  if (command == "inner_position") return reply.resolve(position_json(facts.inner_position));
  if (command == "outer_position") return reply.resolve(position_json(facts.outer_position));
  reply.reject(name + " is not available in this shell");
}

}  // namespace

void handle_core_command(App& app, const std::string& module, const std::string& command,
                         const nlohmann::json& args, Reply reply) {
  AppCore& core = app_core(app);
  if (module == "app") return handle_app_module(core.context, command, reply);
  if (module == "event") {
    const DeliverEvent deliver = [&app](const std::string& event, const std::string& payload) {
      deliver_event(app, event, payload);
    };
    return handle_event_module(core.listeners, deliver, command, args, reply);
  }
  if (module == "window") return handle_window(app, command, args, reply);
  reply.reject(core_command_name(module, command) + " is not available in this shell");
}

}  // namespace tv::shell
