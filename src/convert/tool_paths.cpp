#include "convert/tool_paths.h"

#include <system_error>

#include "common/system_error_text.h"

namespace tv {

Result<ToolPaths> paths(const AppHandle& app) {
  auto folder = app.app_folder();
  if (!folder) return error(folder.error());
  std::filesystem::path tools = folder.value() / "tools";
  std::error_code ec;
  std::filesystem::create_directories(tools, ec);
  // create_directories reports success for an existing directory; a file in
  // its place is an error.
  if (ec) return error(error_code_text(ec));
  if (!std::filesystem::is_directory(tools, ec)) {
    return error(error_code_text(std::make_error_code(std::errc::not_a_directory)));
  }
  return ToolPaths{tools / FFMPEG_FILE_NAME, tools / MODEL_FILE_NAME};
}

bool file_at_least(const std::filesystem::path& file, uint64_t min_bytes) {
  std::error_code ec;
  auto status = std::filesystem::status(file, ec);
  if (ec || !std::filesystem::is_regular_file(status)) return false;
  auto size = std::filesystem::file_size(file, ec);
  if (ec) return false;
  return size >= min_bytes;
}

}  // namespace tv
