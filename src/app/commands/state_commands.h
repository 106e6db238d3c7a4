#pragma once
// The state, folder and settings commands, on an AppState the caller has fetched.
// Each returns the snapshot taken after its change, once the config lock is released.
#include <string>

#include <nlohmann/json.hpp>

#include "state/app_state.h"

namespace tv {

StateSnapshot set_paused(AppState& state, bool paused);
StateSnapshot add_folder(AppState& state, const std::string& path);
StateSnapshot remove_folder(AppState& state, const std::string& id);
StateSnapshot toggle_folder(AppState& state, const std::string& id);
StateSnapshot rescan_folders(AppState& state);
StateSnapshot set_device_name(AppState& state, const std::string& name);
StateSnapshot mark_release_notes_seen(AppState& state, const std::string& version);

// The snapshot as the page receives it: its compact JSON with the keys in their order.
nlohmann::ordered_json snapshot_answer(const StateSnapshot& snapshot);

}  // namespace tv
