#include "server/scan.h"

#include <algorithm>

#include "common/path_text.h"
#include "common/unicode.h"
#include "platform/dir_listing.h"

namespace tv {

bool is_absolute_folder_path(std::string_view path) {
#ifdef _WIN32
  // A drive and its root (D:\ or D:/), or a share or device path (two separators).
  auto separator = [](char c) { return c == '\\' || c == '/'; };
  const bool drive = path.size() >= 3 && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
                     path[1] == ':' && separator(path[2]);
  return drive || (path.size() >= 2 && separator(path[0]) && separator(path[1]));
#else
  return !path.empty() && path[0] == '/';
#endif
}

bool is_video_extension(std::string_view extension) {
  return std::find(VIDEO_EXTENSIONS.begin(), VIDEO_EXTENSIONS.end(), extension) != VIDEO_EXTENSIONS.end();
}

namespace {

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

bool is_video_file_name(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string_view extension = name.substr(dot + 1);
  // Most names are ASCII: lower-case those without ICU (same result, no allocation).
  if (is_ascii(extension)) {
    if (extension.size() > 4) return false;
    char lowered[4];
    for (size_t i = 0; i < extension.size(); ++i) {
      const char c = extension[i];
      lowered[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return is_video_extension(std::string_view(lowered, extension.size()));
  }
  if (!is_valid_utf8(extension)) return false;
  return is_video_extension(unicode_lower(extension));
}

namespace {

enum class Visit {
  skip,   // entered before at this depth or above: nothing new below
  first,  // never entered: its files count and its sub-directories are walked
  again,  // entered before but deeper: only its sub-directories are walked again
};

Visit enter_dir(WalkVisits& visits, const std::filesystem::path& dir, uint32_t depth) {
  const std::optional<platform::DirIdentity> identity = platform::directory_identity(dir);
  if (!identity) return Visit::first;
  const auto [at, inserted] = visits.depths.try_emplace(*identity, depth);
  if (inserted) return Visit::first;
  if (depth >= at->second) return Visit::skip;
  at->second = depth;
  return Visit::again;
}

}  // namespace

void walk_dir(WalkVisits& visits, const std::filesystem::path& dir, uint32_t depth,
              const std::function<void(const platform::DirEntry&)>& on_dir,
              const std::function<void(const platform::DirEntry&)>& on_video) {
  if (depth > MAX_SCAN_DEPTH) return;
  const Visit visit = enter_dir(visits, dir, depth);
  if (visit == Visit::skip) return;
  const bool take_files = visit == Visit::first;
  // Sizes only of the files taken: where listings carry none, each costs a query.
  const auto wants_size = [take_files](std::string_view name) { return take_files && is_video_file_name(name); };
  platform::list_directory(dir, wants_size, [&](const platform::DirEntry& entry) {
    if (entry.is_directory) {
      on_dir(entry);
    } else if (take_files && is_video_file_name(entry.name)) {
      on_video(entry);
    }
  });
}

void scan_dir(const std::filesystem::path& dir, uint32_t& count, uint64_t& size, uint32_t depth,
              WalkVisits& visits) {
  walk_dir(
      visits, dir, depth,
      [&](const platform::DirEntry& entry) { scan_dir(dir / entry.native_name, count, size, depth + 1, visits); },
      [&](const platform::DirEntry& entry) {
        count += 1;  // unsigned: wraps on overflow
        size += entry.size;
      });
}

void scan_dir(const std::filesystem::path& dir, uint32_t& count, uint64_t& size, uint32_t depth) {
  WalkVisits visits;
  scan_dir(dir, count, size, depth, visits);
}

VideoCount count_videos(const std::filesystem::path& folder) {
  VideoCount result;
  // The text's own test: the library on Windows takes neither a share
  // (\\server\share) nor a verbatim path (\\?\D:\Videos) for absolute.
  if (!is_absolute_folder_path(path_string(folder))) return result;
  scan_dir(folder, result.count, result.total_size, 0);
  return result;
}

}  // namespace tv
