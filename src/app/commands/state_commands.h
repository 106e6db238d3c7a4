#pragma once
// The state, folder and settings commands, on an AppState the caller has fetched.
// Each returns the snapshot taken after its change, once the config lock is released.
#include <map>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "server/scan.h"
#include "state/app_state.h"

namespace tv {

StateSnapshot set_paused(AppState& state, bool paused);
StateSnapshot add_folder(AppState& state, const std::string& path);
StateSnapshot remove_folder(AppState& state, const std::string& id);
StateSnapshot toggle_folder(AppState& state, const std::string& id);
StateSnapshot rescan_folders(AppState& state);

// rescan_folders in its two steps, with the config lock free between them:
// every listed folder counted once per (id, path), the walks made without the
// lock; then those counts stored into the folders still listed with the same
// id and path, and the file saved when a number changed.
using FolderCounts = std::map<std::pair<std::string, std::string>, VideoCount>;
FolderCounts count_listed_folders(AppState& state);
void store_folder_counts(AppState& state, const FolderCounts& counts);
StateSnapshot set_device_name(AppState& state, const std::string& name);
StateSnapshot mark_release_notes_seen(AppState& state, const std::string& version);

// The snapshot as the page receives it: its compact JSON with the keys in their order.
nlohmann::ordered_json snapshot_answer(const StateSnapshot& snapshot);

}  // namespace tv
