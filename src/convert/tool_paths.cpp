#include "convert/tool_paths.h"

#include "platform/file_read.h"
#include "platform/files.h"

namespace tv {

Result<ToolPaths> paths(const AppHandle& app) {
  auto folder = app.app_folder();
  if (!folder) return error(folder.error());
  std::filesystem::path tools = folder.value() / "tools";
  // A file in the place of a folder is an error in the system's words (the C
  // library's "Not a directory" speaks English only).
  Status made = platform::create_folders(tools);
  if (!made) return error(made.error());
  return ToolPaths{tools / FFMPEG_FILE_NAME, tools / MODEL_FILE_NAME};
}

bool file_at_least(const std::filesystem::path& file, uint64_t min_bytes) {
  const platform::FileStatus status = platform::file_status(file);
  return status.kind == platform::FileStatus::Kind::regular && status.size >= min_bytes;
}

}  // namespace tv
