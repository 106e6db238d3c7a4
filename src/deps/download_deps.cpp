// The tool download job and the command that starts it.
#include "deps/download_deps.h"

#include <system_error>
#include <thread>

#include "common/system_error_text.h"
#include "convert/tool_paths.h"

namespace tv {

std::string download_url(const DownloadSettings& settings, const std::string& path) {
  return "https://" + settings.host + path;
}

void emit_deps_progress(const AppHandle& app, const DepsProgress& progress) {
  nlohmann::ordered_json payload;
  payload["item"] = progress.item;
  payload["received"] = progress.received;
  payload["total"] = progress.total;
  payload["pct"] = progress.pct;
  try {
    app.emit("deps-progress", payload);
  } catch (...) {
    // The page may be gone; progress is best effort.
  }
}

namespace {

void finish(const AppHandle& app, DepsState& state, const std::string& event,
            const nlohmann::ordered_json& payload) {
  // Cleared first, so a command sent in answer to the event finds the job over.
  state.busy.store(false);
  try {
    app.emit(event, payload);
  } catch (...) {
  }
}

}  // namespace

void download_deps(AppHandle app, std::shared_ptr<DepsState> state, DownloadSettings settings) {
  auto tools = paths(app);
  if (!tools) return finish(app, *state, "deps-error", tools.error());
  const ToolPaths& p = tools.value();

  if (!file_at_least(p.model, MIN_MODEL_BYTES)) {
    auto st = download_file(app, "model", download_url(settings, settings.model_path), p.model,
                            settings);
    if (!st) return finish(app, *state, "deps-error", st.error());
  }
  if (!file_at_least(p.ffmpeg, MIN_FFMPEG_BYTES)) {
    auto st = download_file(app, "ffmpeg", download_url(settings, settings.ffmpeg_path), p.ffmpeg,
                            settings);
    if (!st) return finish(app, *state, "deps-error", st.error());
  }
  finish(app, *state, "deps-done", nullptr);
}

Status start_deps_download(const AppHandle& app, const std::shared_ptr<DepsState>& state) {
  return start_deps_download(app, state, default_download_settings());
}

Status start_deps_download(const AppHandle& app, const std::shared_ptr<DepsState>& state,
                           DownloadSettings settings) {
  bool expected = false;
  if (!state->busy.compare_exchange_strong(expected, true))
    return error("A download is already running.");
  try {
    std::thread(download_deps, app, state, std::move(settings)).detach();
  } catch (const std::system_error& e) {
    state->busy.store(false);
    return error("Could not start the download: " + exception_text(e));
  }
  return ok_status();
}

}  // namespace tv
