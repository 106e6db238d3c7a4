#pragma once
// Which entries of a shared folder are videos, and how many there are.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/dir_identity.h"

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

// The directories a walk is inside, from the shared folder down to the one
// being listed. A directory already on it (reached again through a link to
// itself or to an ancestor) is not entered again: without this, k such links
// make a walk visit about k^8 directories.
using WalkTrail = std::vector<std::optional<platform::DirIdentity>>;  // none: not readable

// Steps into `dir` unless it is already on `trail`; false when it must be
// skipped. Every true is followed by leave_dir once the listing is done.
bool enter_dir(WalkTrail& trail, const std::filesystem::path& dir);
void leave_dir(WalkTrail& trail);

// Adds the videos of `dir` and its sub-directories (depth first, links
// followed, at most MAX_SCAN_DEPTH, no directory entered twice on one path
// down) to the two accumulators; sums wrap around. Whatever cannot be read
// counts as absent.
void scan_dir(const std::filesystem::path& dir, uint32_t& count, uint64_t& size, uint32_t depth);
void scan_dir(const std::filesystem::path& dir, uint32_t& count, uint64_t& size, uint32_t depth, WalkTrail& trail);

// scan_dir from depth 0 with both accumulators at 0; (0, 0) for a path that
// is not absolute.
VideoCount count_videos(const std::filesystem::path& folder);

}  // namespace tv
