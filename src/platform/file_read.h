#pragma once
// Reading a small file whole (the settings file), and what a path names,
// through the paths the system takes literally.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace tv::platform {

// What `path` names, links followed, from its attributes alone: the file is
// not opened, so a program holding it open without sharing does not matter.
struct FileStatus {
  enum class Kind { missing, regular, other, unknown } kind = Kind::unknown;
  uint64_t size = 0;   // of a regular file
  std::string reason;  // the system's, when the kind is unknown
};
FileStatus file_status(const std::filesystem::path& path);

// True when no entry of that name is there; a link that leads nowhere is one.
bool names_nothing(const std::filesystem::path& path);

// The bytes of a regular file; reading stops soon past `max_bytes`, so a
// huge file costs little. `reason` is the system's for the step that failed.
struct FileBytes {
  enum class Outcome { read, missing, not_regular, not_queried, not_opened, not_read } outcome = Outcome::not_read;
  std::string bytes;
  std::string reason;
};
FileBytes read_small_file(const std::filesystem::path& file, size_t max_bytes);

}  // namespace tv::platform
