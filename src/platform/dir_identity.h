#pragma once
// Which directory a path names, whatever links lead to it.
#include <cstdint>
#include <filesystem>
#include <optional>

namespace tv::platform {

// A directory's identity on this machine: its device and inode (on Windows
// the volume serial number and the file id). Two paths with equal identities
// name the same directory.
struct DirIdentity {
  uint64_t volume = 0;
  uint64_t file = 0;
  bool operator==(const DirIdentity&) const = default;
};

// The identity of what `dir` names, links followed; nullopt when it cannot be read.
std::optional<DirIdentity> directory_identity(const std::filesystem::path& dir);

}  // namespace tv::platform
