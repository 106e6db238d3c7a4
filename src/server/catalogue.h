#pragma once
// The two JSON catalogues of the enabled shared folders: a sorted tree and
// flat lists in walk order, every video with its media URL.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "state/app_state.h"

namespace tv {

struct MediaFile {
  std::string name;  // empty when the name on disk is not valid UTF-8
  uint64_t size = 0;
  std::string url;
};

struct TreeDir {
  std::vector<TreeDir> dirs;
  std::vector<MediaFile> files;
  std::string name;
};

struct TreeLists {
  std::vector<TreeDir> dirs;
  std::vector<MediaFile> files;
};

struct ScannedFile {
  std::string name;
  std::string rel_path;  // "/" between components; empty when not valid UTF-8
  uint64_t size = 0;
};

// Answer texts of /api/tree and /api/libraries (compact JSON).
std::string api_tree(AppState& state);
std::string api_libraries(AppState& state);

// One directory of a shared folder: sub-directories holding videos and the
// videos directly inside, each list sorted by name.
TreeLists build_tree(const std::filesystem::path& folder, const std::string& folder_id,
                     const std::filesystem::path& dir, uint32_t depth);

// Appends the folder tree's videos depth first in listing order.
void collect_videos(const std::filesystem::path& folder, const std::filesystem::path& dir,
                    std::vector<ScannedFile>& out, uint32_t depth);

// Name order: Unicode lower-case forms compared byte by byte.
bool compare_names(std::string_view a, std::string_view b);

// "/media/" + id + "/" + the percent-encoded relative path.
std::string media_url(std::string_view folder_id, std::string_view rel_path);

std::vector<Folder> clone_folders(const std::vector<Folder>& folders);

}  // namespace tv
