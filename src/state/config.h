#pragma once
// The user's settings as kept in config.json.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace tv {

// The largest settings file: the loader refuses a larger one before parsing
// it (so that what a damaged or hostile file costs is bounded) and
// the writer never writes one (a change that would need more is refused).
// A thousand folders take some 250 KiB. Earlier versions loaded up to 1 MiB
// in any layout: written out again in the writer's layout such a file takes
// at most some 6.7 MiB (a folder written as an array of empty values grows
// from 20 bytes to 134), so every file that loaded then loads and saves now.
// Nothing but a value the loader skips nests deeper than 3 levels.
inline constexpr size_t MAX_CONFIG_BYTES = size_t(8) << 20;
inline constexpr size_t MAX_CONFIG_DEPTH = 64;

struct Folder {
  std::string id;
  std::string path;
  std::string name;
  bool enabled = true;
  uint32_t video_count = 0;
  uint64_t total_size = 0;
  bool operator==(const Folder&) const = default;
};

struct Config {
  std::string device_name;
  std::vector<Folder> folders;
  std::optional<std::string> release_notes_seen;
  bool operator==(const Config&) const = default;
};

// The settings used when config.json cannot be loaded.
Config default_config();

// Parses config.json's text by the loader's strict rules; on failure, why the
// file cannot be used ("it is not valid JSON at byte 12").
Result<Config> read_config_text(std::string_view text);
std::optional<Config> parse_config(std::string_view text);

// What the loader found at start.
struct LoadedConfig {
  Config config;
  // The file is there but did not load, and no copy of its bytes could be
  // kept: a save must keep that copy before it may replace the file.
  bool copy_owed = false;
};

// Reads and parses the file; the defaults on any failure. A file that is there
// but cannot be used is left as it is, a copy of it is kept beside it (see
// keep_damaged_copy) and one line on standard error says so.
LoadedConfig load_config_at_start(const std::filesystem::path& file);
// The settings alone, for callers that never save.
Config load_config(const std::filesystem::path& file);

// The file's exact pretty layout (no line break after the final brace).
std::string serialize_config(const Config& config);

// Replaces config.json whole (see replace_file_atomically). A save that fails
// or is refused (the settings would be larger than MAX_CONFIG_BYTES) leaves
// the file as it was and the settings in memory as they are; one line on
// standard error gives the reason, and so does the failure returned.
Status save_config(const std::filesystem::path& file, const Config& config);
// The same for a file whose damaged bytes may not be kept yet: while
// `copy_owed` is set each save tries that copy first, and while it fails the
// file is left alone and one line on standard error says why.
Status save_config(const std::filesystem::path& file, const Config& config, std::atomic<bool>& copy_owed);

// The machine's host name, or "Tessvane Host" when that is blank.
std::string default_device_name();

// "f" + nanoseconds since 1970 for a folder added now / at the given clock reading
// (100-nanosecond ticks since 1601).
std::string new_folder_id();
std::string folder_id_from_ticks(uint64_t ticks_since_1601);

// The display name of a new folder: its path's last ordinary component, else the whole path.
std::string folder_name_for_path(std::string_view path);

}  // namespace tv
