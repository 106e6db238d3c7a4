#include "platform/linux/replacement.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>

#include "common/path_text.h"

namespace tv::platform::linux_files {

namespace {

std::string prefix_for(const std::filesystem::path& name) { return "." + path_string(name) + "."; }

}  // namespace

int create_replacement(const std::filesystem::path& folder, const std::filesystem::path& name, std::string& made) {
  made = path_string(folder / path_from_utf8(prefix_for(name) + "XXXXXX"));
  return mkostemp(made.data(), O_CLOEXEC);
}

bool is_replacement_name(std::string_view entry, const std::filesystem::path& name) {
  const std::string prefix = prefix_for(name);
  if (entry.size() != prefix.size() + 6 || !entry.starts_with(prefix)) return false;
  for (const char c : entry.substr(prefix.size()))
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

int flush_folder_of(const std::filesystem::path& file) {
  const std::filesystem::path folder = file.parent_path().empty() ? "." : file.parent_path();
  const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return errno;
  const int failure = fsync(dir) == 0 ? 0 : errno;
  close(dir);
  return failure;
}

}  // namespace tv::platform::linux_files
