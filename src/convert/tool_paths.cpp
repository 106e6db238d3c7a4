#include "convert/tool_paths.h"

#include <system_error>

#include "common/system_error_text.h"
#include "platform/file_read.h"
#include "platform/files.h"

namespace tv {

Result<ToolPaths> paths(const AppHandle& app) {
  auto folder = app.app_folder();
  if (!folder) return error(folder.error());
  std::filesystem::path tools = folder.value() / "tools";
  if (Status made = platform::create_folders(tools); !made) return error(made.error());
  // A file made in its place meanwhile.
  if (platform::file_status(tools).kind != platform::FileStatus::Kind::other) {
    return error(error_code_text(std::make_error_code(std::errc::not_a_directory)));
  }
  return ToolPaths{tools / FFMPEG_FILE_NAME, tools / MODEL_FILE_NAME};
}

bool file_at_least(const std::filesystem::path& file, uint64_t min_bytes) {
  const platform::FileStatus status = platform::file_status(file);
  return status.kind == platform::FileStatus::Kind::regular && status.size >= min_bytes;
}

}  // namespace tv
