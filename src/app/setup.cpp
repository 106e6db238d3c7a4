// The setup hook: settings, LAN address, shared states, the optional
// conversion self-test, the three service threads and the tray, in that order.
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "app/app.h"
#include "state/app_state.h"
#include "state/config.h"
#include "common/environment.h"
#include "common/path_text.h"
#include "common/system_error_text.h"
#include "convert/job_states.h"
#include "convert/selftest.h"
#include "convert/tool_paths.h"
#include "discovery/beacon.h"
#include "discovery/ssdp.h"
#include "platform/network.h"
#include "server/http_server.h"

namespace tv {
namespace {

template <class F>
void spawn_detached(F&& body) {
  try {
    std::thread(std::forward<F>(body)).detach();
  } catch (const std::system_error& e) {
    std::fprintf(stderr, "failed to spawn thread: %s\n", exception_text(e).c_str());
    std::fflush(stderr);
    std::_Exit(1);
  }
}

void start_selftest(shell::App& app, std::string input) {
  SelfTestArgs args;
  args.input = std::move(input);
  if (auto tools = paths(shell::app_handle(app)); !tools) {
    std::fprintf(stderr, "[selftest] deps::paths failed: %s\n", tools.error().c_str());
  } else {
    args.ffmpeg = environment_value(SELFTEST_FFMPEG_ENV).value_or(path_string(tools.value().ffmpeg));
    args.model = environment_value(SELFTEST_MODEL_ENV).value_or(path_string(tools.value().model));
  }
  spawn_detached([args = std::move(args)] { run_convert_selftest(args); });
}

}  // namespace

Status setup_app(shell::App& app) {
  // 1-2: the folder is not created here; the first save does that.
  auto folder = shell::app_folder(app);
  if (!folder) return error(folder.error());
  const auto config_path = folder.value() / "config.json";

  // 3-4: any failure gives the defaults and writes nothing.
  LoadedConfig loaded = load_config_at_start(config_path);
  std::string lan = local_ipv4();

  // 5-6
  auto state = std::make_shared<AppState>(config_path, std::move(loaded.config), std::move(lan));
  state->config_copy_owed.store(loaded.copy_owed);
  auto& states = shell::state_manager(app);
  states.manage(state);
  states.manage(std::make_shared<ConvertState>());
  states.manage(std::make_shared<DepsState>());

  // 7
  if (auto input = environment_value(SELFTEST_INPUT_ENV)) start_selftest(app, std::move(*input));

  // 8-10
  spawn_detached([state] { serve_http(state); });
  spawn_detached([state] { run_beacon(state); });
  spawn_detached([state] { run_ssdp(state); });

  // 11
  return build_tray(app);
}

}  // namespace tv
