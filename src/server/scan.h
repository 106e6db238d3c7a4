#pragma once
// Which entries of a shared folder are videos, and how many there are.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "platform/dir_identity.h"
#include "platform/dir_listing.h"

namespace tv {

// Lower-case extensions of the files counted as videos.
inline constexpr std::array<std::string_view, 11> VIDEO_EXTENSIONS = {
    "mp4", "mkv", "avi", "mov", "m4v", "webm", "ts", "wmv", "flv", "mpg", "mpeg"};

// The shared folder is depth 0; directories deeper than this are never opened.
inline constexpr uint32_t MAX_SCAN_DEPTH = 8;

struct VideoCount {
  uint32_t count = 0;
  uint64_t total_size = 0;
  bool operator==(const VideoCount&) const = default;
};

// A shared folder's path names a folder only when it is absolute: an empty or
// relative one would be taken from wherever the program happens to run.
bool is_absolute_folder_path(std::string_view path);

// Byte-for-byte match against VIDEO_EXTENSIONS; pass the extension lower-cased.
bool is_video_extension(std::string_view extension);

// True when a (non-directory) entry's name has a video extension: the text
// after the last "." (none when the only "." leads the name), valid UTF-8,
// Unicode lower-cased.
bool is_video_file_name(std::string_view name);

// The directories one walk has entered, by identity, each with the least
// depth it was entered at. Each directory's files are taken once, however
// many links lead to it: without this, k links to ancestors make a walk visit
// about k^8 directories, and a mesh of folders linking to each other lists
// each file once per way to it.
struct WalkVisits {
  struct Hash {
    size_t operator()(const platform::DirIdentity& id) const noexcept {
      return std::hash<uint64_t>()(id.volume * 0x9E3779B97F4A7C15ull ^ id.file);
    }
  };
  std::unordered_map<platform::DirIdentity, uint32_t, Hash> depths;
};

// One step of a walk into `dir` at `depth`: nothing past MAX_SCAN_DEPTH or
// where the walk has been at this depth or above; else `on_dir` for each
// sub-directory and, the first time the walk is in `dir`, `on_video` for each
// video file. A directory entered again from a shallower depth has only its
// sub-directories walked again, so the depth limit counts from the shortest
// way in. A directory whose identity cannot be read counts as new each time.
void walk_dir(WalkVisits& visits, const std::filesystem::path& dir, uint32_t depth,
              const std::function<void(const platform::DirEntry&)>& on_dir,
              const std::function<void(const platform::DirEntry&)>& on_video);

// Adds the videos of `dir` and its sub-directories (depth first, links
// followed, at most MAX_SCAN_DEPTH, each directory's files counted once) to
// the two accumulators; sums wrap around. Whatever cannot be read counts as
// absent.
void scan_dir(const std::filesystem::path& dir, uint32_t& count, uint64_t& size, uint32_t depth);
void scan_dir(const std::filesystem::path& dir, uint32_t& count, uint64_t& size, uint32_t depth, WalkVisits& visits);

// scan_dir from depth 0 with both accumulators at 0; (0, 0) for a path that
// is not absolute.
VideoCount count_videos(const std::filesystem::path& folder);

}  // namespace tv
