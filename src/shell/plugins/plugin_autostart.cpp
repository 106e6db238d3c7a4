// The autostart plug-in (both shells): start at login running this
// executable with no arguments. Each shell keeps the setting its own way.
#include "platform/process.h"
#include "shell/bridge.h"
#include "shell/common/app_core.h"

namespace tv::shell {

Plugin autostart_plugin() {
  return Plugin{
      "autostart",
      [](App& app, const std::string& command, const nlohmann::json&, Reply reply) {
        if (command == "is_enabled") {
          auto enabled = start_at_login_enabled(app);
          if (!enabled) return reply.reject(enabled.error());
          return reply.resolve(enabled.value());
        }
        if (command == "enable") {
          auto exe = platform::running_executable();
          if (!exe) return reply.reject(exe.error());
          if (auto s = start_at_login_enable(app, exe.value()); !s) return reply.reject(s.error());
          return reply.resolve(nullptr);
        }
        if (command == "disable") {
          if (auto s = start_at_login_disable(app); !s) return reply.reject(s.error());
          return reply.resolve(nullptr);
        }
        reply.reject(command_not_found_text("plugin:autostart|" + command));
      },
      {}};
}

}  // namespace tv::shell
