// The Windows program reduced to what this test needs while the rest of it
// (conversion, tool downloads, the command dispatcher) is not yet built for
// Windows: the real shell, window and tray hooks, shared state and HTTP
// server, started the way `run` and the setup hook start them.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include "app/app.h"
#include "app/state/app_state.h"
#include "app/state/config.h"
#include "config/embedded.h"
#include "server/http_server.h"

namespace {

[[noreturn]] void die(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::_Exit(1);
}

tv::Status setup(tv::shell::App& app) {
  auto folder = tv::shell::app_folder(app);
  if (!folder) return tv::error(folder.error());
  const auto config_path = folder.value() / "config.json";
  auto state = std::make_shared<tv::AppState>(config_path, tv::load_config(config_path), "127.0.0.1");
  tv::shell::state_manager(app).manage(state);
  std::thread([state] { tv::serve_http(state); }).detach();
  return tv::build_tray(app);
}

}  // namespace

int main() {
  tv::shell::Builder builder;
  builder.plugin(tv::shell::dialog_plugin())
      .plugin(tv::shell::updater_plugin())
      .plugin(tv::shell::process_plugin())
      .plugin(tv::shell::autostart_plugin());
  builder.setup_hook(setup).window_event_hook(tv::on_window_event);
  auto context = tv::config::generate_context();
  if (!context) die(context.error());
  auto app = tv::shell::build_app(std::move(builder), std::move(context).value());
  if (!app) die("error while running Tessvane: " + app.error());
  tv::shell::run_app(*app.value());
}
