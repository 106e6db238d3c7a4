// The process plug-in (both shells): exit with a code, or relaunch.
#include "shell/bridge.h"
#include "shell/shell.h"

namespace tv::shell {

Plugin process_plugin() {
  return Plugin{"process",
                [](App& app, const std::string& command, const nlohmann::json& args, Reply reply) {
                  if (command == "exit") {
                    auto code = read_optional_arg<int>(args, "code", "plugin:process|exit", 0);
                    if (!code) return reply.reject(code.error());
                    reply.resolve(nullptr);
                    return exit_app(app, code.value());
                  }
                  if (command == "restart") {
                    reply.resolve(nullptr);
                    return restart_app(app);
                  }
                  reply.reject(command_not_found_text("plugin:process|" + command));
                },
                {}};
}

}  // namespace tv::shell
