#pragma once
// One directory listing, entry by entry, with what a folder walk needs.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

namespace tv::platform {

struct DirEntry {
  // The entry's name as UTF-8; on Windows an unpaired surrogate is kept in its
  // generalized UTF-8 form, so that a validity check on it fails.
  std::string_view name;
  // The same name in the system's own form, for joining onto the folder's path
  // without a round trip through UTF-8.
  std::basic_string_view<std::filesystem::path::value_type> native_name;
  // The entry's attributes read following links say it is a directory.
  bool is_directory = false;
  // The entry itself is a symbolic link (on Windows also a junction).
  bool is_link = false;
  // The size the listing records for a non-directory entry; 0 when unknown or
  // when `wants_size` declined it.
  uint64_t size = 0;
};

// Calls `visit` for every entry of `dir` in the listing's order ("." and ".."
// excluded). Returns false when the directory could not be opened. A failure
// while reading the listing ends it quietly; what was read before stands.
// `wants_size(name)` says whether a non-directory entry's size is needed:
// where listings carry no sizes, each one costs a query.
bool list_directory(const std::filesystem::path& dir, const std::function<bool(std::string_view)>& wants_size,
                    const std::function<void(const DirEntry&)>& visit);

// The order in which list_directory hands entries over. The program keeps
// the listing's own order; tests pick the others to show that no answer
// depends on that order.
enum class ListingOrder { as_listed, names_ascending, names_descending };
void set_listing_order(ListingOrder order);

// The same with every non-directory entry's size.
inline bool list_directory(const std::filesystem::path& dir, const std::function<void(const DirEntry&)>& visit) {
  return list_directory(dir, [](std::string_view) { return true; }, visit);
}

}  // namespace tv::platform
