#pragma once
// Opening a media file for the HTTP server to send.
#include <cstdint>
#include <filesystem>

namespace tv::platform {

struct ReadableFile {
  int fd = -1;           // a C runtime descriptor; -1 when the file could not be opened
  bool regular = false;  // only regular files are served
  uint64_t size = 0;
};

// Opens `path` for reading without blocking on a FIFO. On Windows the
// file is shared for reading, writing and deleting, so that a program still
// writing, renaming or deleting it is not disturbed and is not refused.
ReadableFile open_for_reading(const std::filesystem::path& path);

}  // namespace tv::platform
