// The autostart plug-in: start at login through an XDG autostart entry that
// runs this executable with no arguments.
#include <filesystem>

#include "platform/process.h"
#include "shell/autostart.h"
#include "shell/bridge.h"
#include "shell/gtk/app_internal.h"

namespace tv::shell {

Plugin autostart_plugin() {
  return Plugin{
      "autostart",
      [](App& app, const std::string& command, const nlohmann::json&, Reply reply) {
        const auto& config = app.context.config;
        auto entry = autostart_entry_path(config.identifier);
        if (!entry) return reply.reject(entry.error());
        if (command == "is_enabled") {
          auto enabled = autostart_is_enabled(entry.value());
          if (!enabled) return reply.reject(enabled.error());
          return reply.resolve(enabled.value());
        }
        if (command == "enable") {
          auto exe = platform::running_executable();
          if (!exe) return reply.reject(exe.error());
          auto s = autostart_enable(entry.value(), config.product_name, exe.value());
          if (!s) return reply.reject(s.error());
          return reply.resolve(nullptr);
        }
        if (command == "disable") {
          auto s = autostart_disable(entry.value());
          if (!s) return reply.reject(s.error());
          return reply.resolve(nullptr);
        }
        reply.reject(command_not_found_text("plugin:autostart|" + command));
      },
      {}};
}

}  // namespace tv::shell
