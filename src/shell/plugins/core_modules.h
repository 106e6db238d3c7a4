// The "app" and "event" core modules, the same in every shell: they need the
// build configuration, the listener table and a way to hand out an event.
#pragma once

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "shell/bridge.h"
#include "shell/context.h"
#include "shell/event_listeners.h"
#include "shell/shell.h"

namespace tv::shell {

// "plugin:" + module + "|" + command, as the page names a core command.
std::string core_command_name(const std::string& module, const std::string& command);

void handle_app_module(const Context& context, const std::string& command, Reply reply);

using DeliverEvent = std::function<void(const std::string& event, const std::string& payload_json)>;
void handle_event_module(EventListeners& listeners, const DeliverEvent& deliver, const std::string& command,
                         const nlohmann::json& args, Reply reply);

}  // namespace tv::shell
