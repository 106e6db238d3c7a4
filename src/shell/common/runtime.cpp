// What both shells' runtimes do alike: routing a page command, the replies'
// JSON text, the application's accessors and the fatal start-up message.
#include <cstdio>
#include <cstdlib>

#include "common/path_text.h"
#include "common/system_error_text.h"
#include "platform/paths.h"
#include "shell/bridge.h"
#include "shell/common/app_core.h"

namespace tv::shell {
namespace {

void dispatch_command(App& app, const std::string& name, const nlohmann::json& args,
                      bool local_content, Reply reply) {
  AppCore& core = app_core(app);
  const auto route = route_command(name, core.context.permissions, core.main_label, local_content);
  switch (route.kind) {
    case CommandRoute::Kind::NotFound:
      return reply.reject(command_not_found_text(name));
    case CommandRoute::Kind::Refused:
      return reply.reject(not_allowed_text(name, core.main_label));
    case CommandRoute::Kind::Core:
      return handle_core_command(app, route.module, route.command, args, reply);
    case CommandRoute::Kind::Plugin:
      for (auto& plugin : core.hooks.plugins)
        if (plugin.name == route.module) return plugin.handle(app, route.command, args, reply);
      return reply.reject(command_not_found_text(name));
    case CommandRoute::Kind::App:
      break;
  }
  if (!core.hooks.invoke) return reply.reject(command_not_found_text(name));
  auto answer = core.hooks.invoke(app, name, args);
  if (!answer) return reply.reject(command_not_found_text(name));
  reply.answer(*answer);
}

}  // namespace

void fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::_Exit(1);
}

std::string reply_json(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

void Reply::answer(const Result<nlohmann::ordered_json>& result) const {
  if (result.ok())
    resolve(result.value());
  else
    reject(result.error());
}

Result<WindowConfig> main_window_config(App& app) {
  AppCore& core = app_core(app);
  const auto& configs = core.context.config.windows;
  if (configs.empty()) return error("the configuration defines no window");
  core.main_label = configs.front().label;
  return configs.front();
}

void handle_command_message(App& app, const nlohmann::json& body, bool local_content, Reply reply) {
  if (!body.is_object() || !body.contains("command") || !body["command"].is_string())
    return reply.reject("The message is not a command: expected {command, arguments}.");
  const std::string name = body["command"].get<std::string>();
  nlohmann::json args = body.value("arguments", nlohmann::json::object());
  if (args.is_null()) args = nlohmann::json::object();
  try {
    dispatch_command(app, name, args, local_content, reply);
  } catch (const std::exception& e) {
    reply.reject(exception_text(e));
  }
}

const Context& app_context(const App& app) { return app_core(app).context; }
StateManager& state_manager(App& app) { return app_core(app).states; }

AppHandle app_handle(App& app) {
  App* a = &app;
  return AppHandle(
      [a](const std::string& event, const std::string& payload) {
        run_on_main([a, event, payload] { deliver_event(*a, event, payload); });
      },
      [a]() { return app_folder(*a); });
}

Result<std::filesystem::path> app_folder(const App& app) {
  auto root = platform::user_config_root();
  if (!root) return error(root.error());
  return root.value() / path_from_utf8(app_core(app).context.config.identifier);
}

}  // namespace tv::shell
