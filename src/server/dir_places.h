#pragma once
// Where a folder walk shows each directory that links lead to by several
// ways: its files are listed at one place, and which place does not depend on
// the order the file system lists entries in.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tv {

// One way into a directory that the walk entered.
struct DirPlace {
  static constexpr size_t NONE = SIZE_MAX;
  struct Video {
    std::string name;  // as listed (not necessarily UTF-8)
    uint64_t size = 0;
  };
  // A video of this place, or a sub-directory's place; in listing order.
  struct Item {
    bool is_dir = false;
    size_t index = NONE;  // into `videos`, or into the places (NONE: shown elsewhere or not at all)
  };
  size_t parent = NONE;  // the start has none
  std::string name;      // the entry's name as listed; empty for the start
  std::vector<Video> videos;
  std::vector<Item> items;
};

// The places of a walk from `start` at `depth` (links followed, nothing past
// MAX_SCAN_DEPTH), the start first. Each directory's videos are listed at one
// place: its way in without links when there is one, else its shortest way
// in; ties go to the first in name order, component by component. Where a
// directory is also reachable by a way shorter than its place, it gets a
// second place without videos, so that the depth limit counts from the
// shortest way in. A directory whose identity cannot be read is new at each
// way in. Whatever cannot be read counts as absent.
std::vector<DirPlace> place_directories(const std::filesystem::path& start, uint32_t depth);

}  // namespace tv
