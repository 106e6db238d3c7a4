// `run`: assemble the shell with its plug-ins and hooks, build the context on
// a start-up thread with an 8 MiB stack, and hand the main thread to the loop.
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "app/app.h"
#include "app/commands/invoke_handler.h"
#include "config/embedded.h"

namespace tv {
namespace {

constexpr size_t kStartupStack = 8 * 1024 * 1024;

[[noreturn]] void die(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::_Exit(1);
}

void* build_context_thread(void* out) {
  *static_cast<std::optional<Result<shell::Context>>*>(out) = config::generate_context();
  return nullptr;
}

shell::Context build_context_on_startup_thread() {
  std::optional<Result<shell::Context>> result;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kStartupStack);
  pthread_t thread;
  const int rc = pthread_create(&thread, &attr, build_context_thread, &result);
  pthread_attr_destroy(&attr);
  if (rc != 0) die(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
  pthread_setname_np(thread, "shell-startup");
  pthread_join(thread, nullptr);
  if (!result || !result->ok()) die(result ? result->error() : "the context was not built");
  return std::move(*result).value();
}

std::optional<Result<nlohmann::ordered_json>> invoke_bridge(shell::App& app, std::string_view name,
                                                            const nlohmann::json& args) {
  const CommandContext ctx{shell::state_manager(app), shell::app_handle(app)};
  return invoke_handler(name, args, ctx);
}

}  // namespace

void run(const RunOptions& options) {
  shell::Builder builder;
  builder.plugin(shell::dialog_plugin())
      .plugin(shell::updater_plugin())
      .plugin(shell::process_plugin())
      .plugin(shell::autostart_plugin());
  builder.setup_hook(setup_app).window_event_hook(on_window_event).invoke_handler(invoke_bridge);
  builder.automation = options.automation;

  shell::Context context = build_context_on_startup_thread();
  auto app = shell::build_app(std::move(builder), std::move(context));
  if (!app) die("error while running Tessvane: " + app.error());
  shell::run_app(*app.value());
}

}  // namespace tv
