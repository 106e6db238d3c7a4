#include "state/app_state.h"

#include <nlohmann/json.hpp>

#include "common/path_text.h"
#include "platform/clock.h"

namespace tv {

uint64_t ms_from_ticks(uint64_t ticks) {
  if (ticks < platform::TICKS_1601_TO_1970) return 0;
  const uint64_t t = ticks - platform::TICKS_1601_TO_1970;
  return (t / 10000000) * 1000 + (t % 10000000) / 10000;
}

uint64_t now_ms() { return ms_from_ticks(platform::precise_ticks_since_1601()); }

bool is_connected(uint64_t last_request_ms, uint64_t now) {
  if (last_request_ms == 0) return false;
  const uint64_t elapsed = now > last_request_ms ? now - last_request_ms : 0;
  return elapsed < CONNECTED_WINDOW_MS;
}

StateSnapshot snapshot_state(AppState& state) { return snapshot_state(state, now_ms); }

StateSnapshot snapshot_state(AppState& state, uint64_t (*clock)()) {
  StateSnapshot s;
  // The clock is read before any lock is taken, and only when a request was seen.
  const uint64_t last = state.last_request_ms.load(std::memory_order_relaxed);
  const bool connected = last != 0 && is_connected(last, clock());

  // Lock order: config, then save_failure, then lan_ip, then last_client_ip (only when connected).
  std::optional<Guarded<Config>::Access> config(state.config.lock());
  s.device_name = (*config)->device_name;
  s.folders = (*config)->folders;
  std::optional<Guarded<std::string>::Access> lan(state.lan_ip.lock());
  s.ip = **lan;
  s.port = state.http_port.load(std::memory_order_relaxed);
  s.paused = state.paused.load(std::memory_order_relaxed);
  s.connected = connected;
  if (connected) s.headset_ip = state.last_client_ip.copy();
  s.release_notes_seen = (*config)->release_notes_seen;
  if (auto reason = state.save_failure.copy()) s.save_failure = SaveFailure{path_text(state.config_path), std::move(*reason)};
  config.reset();
  lan.reset();
  return s;
}

namespace {

nlohmann::ordered_json folder_json(const Folder& f) {
  nlohmann::ordered_json j;
  j["id"] = f.id;
  j["path"] = f.path;
  j["name"] = f.name;
  j["enabled"] = f.enabled;
  j["video_count"] = f.video_count;
  j["total_size"] = f.total_size;
  return j;
}

nlohmann::ordered_json optional_text(const std::optional<std::string>& v) {
  return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
}

}  // namespace

std::string snapshot_json(const StateSnapshot& s) {
  nlohmann::ordered_json j;
  j["device_name"] = s.device_name;
  j["folders"] = nlohmann::ordered_json::array();
  for (const auto& f : s.folders) j["folders"].push_back(folder_json(f));
  j["ip"] = s.ip;
  j["port"] = s.port;
  j["paused"] = s.paused;
  j["connected"] = s.connected;
  j["headset_ip"] = optional_text(s.headset_ip);
  j["release_notes_seen"] = optional_text(s.release_notes_seen);
  if (s.save_failure) j["save_failure"] = {{"file", s.save_failure->file}, {"reason", s.save_failure->reason}};
  else j["save_failure"] = nullptr;
  // Paths may hold bytes that are not UTF-8; replace rather than throw.
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace tv
