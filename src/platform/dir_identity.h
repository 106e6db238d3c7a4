#pragma once
// Which directory or file a path names, whatever links lead to it.
#include <cstdint>
#include <filesystem>
#include <optional>

namespace tv::platform {

// A directory's identity on this machine: its device and inode (on Windows
// the volume serial number and the 128-bit file id, or the 64-bit file index
// where the volume has no such ids). Two paths with equal identities name the
// same directory.
struct DirIdentity {
  uint64_t volume = 0;
  uint64_t file = 0;       // the inode, the file index, or the file id's first half
  uint64_t file_high = 0;  // the file id's second half (Windows), else 0
  bool operator==(const DirIdentity&) const = default;
};

// The identity of what `path` names, a directory or a file, links followed
// (on Windows through the verbatim form); nullopt when it cannot be read.
std::optional<DirIdentity> entry_identity(const std::filesystem::path& path);

inline std::optional<DirIdentity> directory_identity(const std::filesystem::path& dir) { return entry_identity(dir); }

}  // namespace tv::platform
