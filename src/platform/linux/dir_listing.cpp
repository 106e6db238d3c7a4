#include "platform/dir_listing_native.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tv::platform {

bool list_directory_as_listed(const std::filesystem::path& dir,
                              const std::function<bool(std::string_view)>& wants_size,
                              const std::function<void(const DirEntry&)>& visit) {
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  DIR* listing = fdopendir(fd);
  if (listing == nullptr) {
    close(fd);
    return false;
  }
  for (;;) {
    errno = 0;
    const dirent* record = readdir(listing);
    if (record == nullptr) break;  // the end, or a read error: either ends this listing
    const char* name = record->d_name;
    if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;

    DirEntry entry;
    entry.name = std::string_view(name, std::strlen(name));
    entry.native_name = entry.name;
    // The listing's type of a plain directory or file already answers the
    // directory test (it is no link); a link or an unknown type needs the one
    // attribute query, following links. Linux listings carry no sizes, so a
    // file whose size is wanted gets that query too. An entry that cannot be
    // read this way (a broken link) is a non-directory of size 0.
    const unsigned char type = record->d_type;
    bool query = true;
    entry.is_link = type == DT_LNK;
    if (type == DT_UNKNOWN) {
      struct stat own {};
      entry.is_link = fstatat(fd, name, &own, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(own.st_mode);
    }
    if (type == DT_DIR) {
      entry.is_directory = true;
      query = false;
    } else if (type != DT_LNK && type != DT_UNKNOWN) {
      query = wants_size(entry.name);
    }
    struct stat info {};
    if (query && fstatat(fd, name, &info, 0) == 0) {
      entry.is_directory = S_ISDIR(info.st_mode);
      if (!entry.is_directory && info.st_size > 0) entry.size = static_cast<uint64_t>(info.st_size);
    }
    visit(entry);
  }
  closedir(listing);
  return true;
}

}  // namespace tv::platform
