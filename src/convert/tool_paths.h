#pragma once
// Where the converter's two downloaded tools live, and when a file counts as present.
#include <cstdint>
#include <filesystem>
#include <string>

#include "common/result.h"
#include "shell/app_handle.h"

namespace tv {

// Decimal byte counts: a smaller file is a leftover that the download replaces.
inline constexpr uint64_t MIN_FFMPEG_BYTES = 10'000'000;
inline constexpr uint64_t MIN_MODEL_BYTES = 40'000'000;

#ifdef _WIN32
inline constexpr char FFMPEG_FILE_NAME[] = "ffmpeg.exe";
#else
inline constexpr char FFMPEG_FILE_NAME[] = "ffmpeg";
#endif
inline constexpr char MODEL_FILE_NAME[] = "depth_fp16.onnx";

struct ToolPaths {
  std::filesystem::path ffmpeg;
  std::filesystem::path model;
};

// The per-user app folder joined with "tools" (created with its parents on
// every call), and the two tool files inside it. Files are not examined.
Result<ToolPaths> paths(const AppHandle& app);

// True when the file's metadata can be read and it is at least `min_bytes`
// long; every failure (missing, a directory, access denied) gives false.
bool file_at_least(const std::filesystem::path& file, uint64_t min_bytes);

}  // namespace tv
