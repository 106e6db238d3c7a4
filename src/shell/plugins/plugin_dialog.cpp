// The dialog plug-in (both shells): its arguments are read here, the shell
// shows the chooser or message box; the page's alert/confirm go through it.
#include "shell/common/app_core.h"
#include "shell/page_scripts.h"

namespace tv::shell {
namespace {

void open_dialog(App& app, const nlohmann::json& args, Reply reply) {
  auto options = read_open_dialog_options(args);
  if (!options) return reply.reject(options.error());
  show_open_dialog(app, options.value(), reply);
}

void message_dialog(App& app, const nlohmann::json& args, Reply reply) {
  auto options = read_message_dialog_options(args, app_core(app).context.config.product_name);
  if (!options) return reply.reject(options.error());
  show_message_dialog(app, options.value(), reply);
}

}  // namespace

Plugin dialog_plugin() {
  return Plugin{"dialog",
                [](App& app, const std::string& command, const nlohmann::json& args, Reply reply) {
                  if (command == "open") return open_dialog(app, args, reply);
                  if (command == "message") return message_dialog(app, args, reply);
                  reply.reject("plugin:dialog|" + command + " is not available in this shell");
                },
                dialog_init_script()};
}

}  // namespace tv::shell
