#pragma once
// The one shared application state, held by reference count.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "state/config.h"
#include "state/guarded.h"

namespace tv {

inline constexpr uint16_t DEFAULT_HTTP_PORT = 8080;
inline constexpr uint64_t CONNECTED_WINDOW_MS = 60000;

struct AppState {
  AppState(std::filesystem::path path, Config initial, std::string lan)
      : config_path(std::move(path)), config(std::move(initial)), lan_ip(std::move(lan)) {}

  const std::filesystem::path config_path;
  // config.json did not load at start and its bytes are not kept yet: saves
  // keep them first and leave the file alone while they cannot.
  std::atomic<bool> config_copy_owed{false};
  Guarded<Config> config;
  // Why the last save of config.json failed; none once one succeeds. Set
  // with the config lock held, so it always speaks of the settings in memory.
  Guarded<std::optional<std::string>> save_failure;
  Guarded<std::string> lan_ip;
  Guarded<std::optional<std::string>> last_client_ip;
  std::atomic<uint64_t> last_request_ms{0};
  std::atomic<uint16_t> http_port{DEFAULT_HTTP_PORT};
  std::atomic<bool> paused{false};
};

using AppStatePtr = std::shared_ptr<AppState>;

// A save that failed: the file and the system's reason.
struct SaveFailure {
  std::string file;
  std::string reason;
  bool operator==(const SaveFailure&) const = default;
};

struct StateSnapshot {
  std::string device_name;
  std::vector<Folder> folders;
  std::string ip;
  uint16_t port = DEFAULT_HTTP_PORT;
  bool paused = false;
  bool connected = false;
  std::optional<std::string> headset_ip;
  std::optional<std::string> release_notes_seen;
  // The change the page shows lives only in memory while this is set.
  std::optional<SaveFailure> save_failure;
  bool operator==(const StateSnapshot&) const = default;
};

// Milliseconds since 1970 from the precise clock; 0 before 1970.
uint64_t now_ms();
uint64_t ms_from_ticks(uint64_t ticks_since_1601);

// Connected when a request was seen less than 60 s ago; a clock set back counts as 0 elapsed.
bool is_connected(uint64_t last_request_ms, uint64_t now);

StateSnapshot snapshot_state(AppState& state);
// The same with the clock given (tests set it to exact readings).
StateSnapshot snapshot_state(AppState& state, uint64_t (*clock)());

// Compact JSON with the keys in their fixed order.
std::string snapshot_json(const StateSnapshot& snapshot);

}  // namespace tv
