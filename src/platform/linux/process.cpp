#include "platform/process.h"

#include <string>
#include <system_error>

#include "common/path_text.h"

namespace tv::platform {

Result<std::filesystem::path> running_executable() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return error("Could not find the program's own path: " + ec.message());
  // Once the file has been renamed over, the kernel marks the link as deleted.
  std::string text = path_string(exe);
  constexpr std::string_view deleted = " (deleted)";
  if (text.size() > deleted.size() && text.ends_with(deleted)) text.resize(text.size() - deleted.size());
  return path_from_utf8(text);
}

}  // namespace tv::platform
