// The autostart plug-in: start at login through a value in the current
// user's Run key, named after the application, that runs this executable
// with no arguments.
#include "platform/process.h"
#include "shell/bridge.h"
#include "shell/win32/app_internal.h"
#include "shell/win32/run_key.h"
#include "shell/win32/wide_text.h"

namespace tv::shell {

Plugin autostart_plugin() {
  return Plugin{
      "autostart",
      [](App& app, const std::string& command, const nlohmann::json&, Reply reply) {
        const std::wstring name = widen(app.context.config.product_name);
        if (command == "is_enabled") {
          auto enabled = run_value_present(name);
          if (!enabled) return reply.reject(enabled.error());
          return reply.resolve(enabled.value());
        }
        if (command == "enable") {
          auto exe = platform::running_executable();
          if (!exe) return reply.reject(exe.error());
          if (auto s = run_value_set(name, exe.value()); !s) return reply.reject(s.error());
          return reply.resolve(nullptr);
        }
        if (command == "disable") {
          if (auto s = run_value_remove(name); !s) return reply.reject(s.error());
          return reply.resolve(nullptr);
        }
        reply.reject(command_not_found_text("plugin:autostart|" + command));
      },
      {}};
}

}  // namespace tv::shell
