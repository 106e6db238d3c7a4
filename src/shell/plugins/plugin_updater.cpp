// The updater plug-in: check the configured endpoint for a newer version and
// install it after its signature verified. Both block on the network, so each
// runs on its own thread and answers from there.
#include <memory>
#include <thread>

#include "shell/bridge.h"
#include "shell/shell.h"

#ifdef TESSVANE_HAVE_UPDATER
#include "shell/updater/updater.h"
#endif

namespace tv::shell {

Plugin updater_plugin() {
#ifdef TESSVANE_HAVE_UPDATER
  auto plugin = std::make_shared<UpdaterPlugin>(default_updater_config());
  return Plugin{
      "updater",
      [plugin](App&, const std::string& command, const nlohmann::json& args, Reply reply) {
        // Each thread owns its copy of the reply; nothing refers back to this call.
        const auto answer = [](const Reply& r, const Result<nlohmann::json>& result) {
          if (result.ok()) r.resolve(nlohmann::ordered_json(result.value()));
          else r.reject(result.error());
        };
        if (command == "check") {
          std::thread([plugin, reply, answer] { answer(reply, updater_check(*plugin)); }).detach();
          return;
        }
        if (command == "download_and_install") {
          std::thread([plugin, reply, args, answer] {
            answer(reply, updater_download_and_install(*plugin, args));
          }).detach();
          return;
        }
        reply.reject("plugin:updater|" + command + " is not available in this shell");
      },
      {}};
#else
  return Plugin{"updater",
                [](App&, const std::string& command, const nlohmann::json&, Reply reply) {
                  reply.reject("plugin:updater|" + command + " is not available in this build");
                },
                {}};
#endif
}

}  // namespace tv::shell
