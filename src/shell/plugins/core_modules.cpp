#include "shell/plugins/core_modules.h"

namespace tv::shell {
namespace {

constexpr const char* kShellVersion = "0.1.0";

}  // namespace

std::string core_command_name(const std::string& module, const std::string& command) {
  return "plugin:" + module + "|" + command;
}

void handle_app_module(const Context& context, const std::string& command, Reply reply) {
  const auto& c = context.config;
  if (command == "version") return reply.resolve(c.version);
  if (command == "name") return reply.resolve(c.product_name);
  if (command == "identifier") return reply.resolve(c.identifier);
  if (command == "shell_version") return reply.resolve(kShellVersion);
  if (command == "bundle_type") return reply.resolve(nullptr);
  if (command == "supports_multiple_windows") return reply.resolve(false);
  if (command == "register_listener" || command == "remove_listener") return reply.resolve(nullptr);
  reply.reject(command_not_found_text(core_command_name("app", command)));
}

void handle_event_module(EventListeners& listeners, const DeliverEvent& deliver, const std::string& command,
                         const nlohmann::json& args, Reply reply) {
  const std::string name = core_command_name("event", command);
  auto event = read_arg<std::string>(args, "event", name);
  if (!event) return reply.reject(event.error());
  if (!is_valid_event_name(event.value()))
    return reply.reject("Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.");
  if (command == "listen") {
    auto handler = read_arg<int64_t>(args, "handler", name);
    if (!handler) return reply.reject(handler.error());
    return reply.resolve(listeners.listen(event.value(), handler.value()));
  }
  if (command == "unlisten") {
    auto id = read_arg<int64_t>(args, "eventId", name);
    if (!id) return reply.reject(id.error());
    listeners.unlisten(event.value(), id.value());
    return reply.resolve(nullptr);
  }
  if (command == "emit" || command == "emit_to") {
    const nlohmann::json payload = args.value("payload", nlohmann::json());
    deliver(event.value(),
                  payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    return reply.resolve(nullptr);
  }
  reply.reject(command_not_found_text(name));
}

}  // namespace tv::shell
