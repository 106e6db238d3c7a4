/*
 * Identifies the entry a path names, links followed, by device and inode number; nothing when stat
 * fails, the third field zero.
 */
#include "platform/dir_identity.h"

#include <sys/stat.h>

namespace tv::platform {

std::optional<DirIdentity> entry_identity(const std::filesystem::path& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return std::nullopt;
  return DirIdentity{static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino), 0};
}

}  // namespace tv::platform
