#include "app/commands/state_commands.h"

#include <algorithm>
#include <filesystem>

#include "common/path_text.h"
#include "common/unicode.h"
#include "server/scan.h"

namespace tv {

namespace {

// Every save goes through the owed copy of a damaged file.
void save(AppState& state, const Config& config) {
  (void)save_config(state.config_path, config, state.config_copy_owed);
}

}  // namespace

StateSnapshot set_paused(AppState& state, bool paused) {
  state.paused.store(paused, std::memory_order_relaxed);
  return snapshot_state(state);
}

StateSnapshot add_folder(AppState& state, const std::string& path) {
  // The walk can be long: count before taking the lock that HTTP requests also need.
  const VideoCount counted = count_videos(path_from_utf8(path));
  Folder folder{new_folder_id(), path, folder_name_for_path(path), true, counted.count,
                counted.total_size};
  {
    auto config = state.config.lock();
    const bool known = std::any_of(config->folders.begin(), config->folders.end(),
                                   [&](const Folder& f) { return f.path == path; });
    if (!known) {
      config->folders.push_back(std::move(folder));
      save(state, *config);
    }
  }
  return snapshot_state(state);
}

StateSnapshot remove_folder(AppState& state, const std::string& id) {
  {
    auto config = state.config.lock();
    std::erase_if(config->folders, [&](const Folder& f) { return f.id == id; });
    save(state, *config);
  }
  return snapshot_state(state);
}

StateSnapshot toggle_folder(AppState& state, const std::string& id) {
  {
    auto config = state.config.lock();
    auto it = std::find_if(config->folders.begin(), config->folders.end(),
                           [&](const Folder& f) { return f.id == id; });
    if (it != config->folders.end()) it->enabled = !it->enabled;
    save(state, *config);
  }
  return snapshot_state(state);
}

FolderCounts count_listed_folders(AppState& state) {
  FolderCounts counts;
  {
    auto config = state.config.lock();
    for (const Folder& folder : config->folders) counts.try_emplace({folder.id, folder.path});
  }
  // A walk can take seconds (a large or slow share): HTTP requests and the
  // beacon need the lock meanwhile.
  for (auto& [folder, counted] : counts) counted = count_videos(path_from_utf8(folder.second));
  return counts;
}

void store_folder_counts(AppState& state, const FolderCounts& counts) {
  auto config = state.config.lock();
  bool changed = false;
  for (Folder& folder : config->folders) {
    // Removed, or given another path, while the walk ran: its count is not this one.
    const auto counted = counts.find({folder.id, folder.path});
    if (counted == counts.end()) continue;
    const VideoCount& now = counted->second;
    if (now.count != folder.video_count || now.total_size != folder.total_size) {
      folder.video_count = now.count;
      folder.total_size = now.total_size;
      changed = true;
    }
  }
  // The page rescans every 15 s: leave the file alone when nothing moved.
  if (changed) save(state, *config);
}

StateSnapshot rescan_folders(AppState& state) {
  store_folder_counts(state, count_listed_folders(state));
  return snapshot_state(state);
}

StateSnapshot set_device_name(AppState& state, const std::string& name) {
  {
    auto config = state.config.lock();
    config->device_name = is_blank(name) ? default_device_name() : name;
    save(state, *config);
  }
  return snapshot_state(state);
}

StateSnapshot mark_release_notes_seen(AppState& state, const std::string& version) {
  {
    auto config = state.config.lock();
    config->release_notes_seen = version;
    save(state, *config);
  }
  return snapshot_state(state);
}

nlohmann::ordered_json snapshot_answer(const StateSnapshot& snapshot) {
  return nlohmann::ordered_json::parse(snapshot_json(snapshot));
}

}  // namespace tv
