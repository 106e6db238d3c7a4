#include "server/dir_places.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "common/unicode.h"
#include "platform/dir_identity.h"
#include "platform/dir_listing.h"
#include "server/file_name.h"
#include "server/scan.h"

namespace tv {

namespace {

// A sub-directory entry met in a listing, not walked yet.
struct Way {
  size_t parent;  // the place it was listed in
  size_t slot;    // its item there
  std::string name;
  std::string key;  // order_key(name)
  std::filesystem::path path;
};

// The key compare_names orders by.
std::string order_key(std::string_view name) { return is_valid_utf8(name) ? name_sort_key(name) : std::string(); }

bool name_before(std::string_view key_a, std::string_view name_a, std::string_view key_b, std::string_view name_b) {
  if (key_a != key_b) return key_a < key_b;
  return name_a < name_b;  // names differing only in case still get one order
}

class Placer {
 public:
  explicit Placer(uint32_t start_depth) : start_depth_(start_depth) {}

  std::vector<DirPlace> run(const std::filesystem::path& start) {
    places_.push_back(DirPlace{});  // the start's place stays, even when it cannot be read
    keys_.emplace_back();
    if (start_depth_ > MAX_SCAN_DEPTH) return std::move(places_);
    pending_[0][start_depth_].push_back(Way{DirPlace::NONE, 0, std::string(), std::string(), start});
    // Ways without links first, then the rest; each depth by name order.
    for (size_t linked = 0; linked < 2; ++linked) {
      for (uint32_t depth = start_depth_; depth <= MAX_SCAN_DEPTH; ++depth) {
        std::vector<Way> ways;
        ways.swap(pending_[linked][depth]);
        std::sort(ways.begin(), ways.end(), [this](const Way& a, const Way& b) { return way_before(a, b); });
        for (Way& way : ways) enter(way, depth, linked != 0);
      }
    }
    return std::move(places_);
  }

 private:
  struct IdentityHash {
    size_t operator()(const platform::DirIdentity& id) const noexcept {
      return std::hash<uint64_t>()(id.volume * 0x9E3779B97F4A7C15ull ^ id.file ^ (id.file_high << 1));
    }
  };
  // Name order of two places at one depth: the first component from the top where their ways part.
  bool place_before(size_t a, size_t b) const {
    while (places_[a].parent != places_[b].parent) {
      a = places_[a].parent;
      b = places_[b].parent;
    }
    if (a == b) return false;
    return name_before(keys_[a], places_[a].name, keys_[b], places_[b].name);
  }

  bool way_before(const Way& a, const Way& b) const {
    if (a.parent != b.parent) return place_before(a.parent, b.parent);
    return name_before(a.key, a.name, b.key, b.name);
  }

  void enter(Way& way, uint32_t depth, bool linked) {
    bool with_videos = true;
    if (const std::optional<platform::DirIdentity> identity = platform::directory_identity(way.path)) {
      const auto [least_depth, inserted] = least_depths_.try_emplace(*identity, depth);
      if (!inserted) {
        if (depth >= least_depth->second) return;  // nothing new below this way
        least_depth->second = depth;              // shown elsewhere; only deeper directories are new
        with_videos = false;
      }
    }
    size_t here = 0;
    if (way.parent != DirPlace::NONE) {
      here = places_.size();
      places_.push_back(DirPlace{});
      places_[here].parent = way.parent;
      places_[here].name = std::move(way.name);
      keys_.push_back(std::move(way.key));
      places_[way.parent].items[way.slot].index = here;
    }
    const bool deeper = depth < MAX_SCAN_DEPTH;
    // Sizes only of the videos taken: where listings carry none, each costs a query.
    const auto wants_size = [with_videos](std::string_view name) { return with_videos && is_video_file_name(name); };
    platform::list_directory(way.path, wants_size, [&](const platform::DirEntry& entry) {
      DirPlace& place = places_[here];
      if (entry.is_directory) {
        if (!deeper) return;
        pending_[linked || entry.is_link ? 1 : 0][depth + 1].push_back(Way{
            here, place.items.size(), std::string(entry.name), order_key(entry.name), way.path / entry.native_name});
        place.items.push_back(DirPlace::Item{true, DirPlace::NONE});
      } else if (with_videos && is_video_file_name(entry.name)) {
        place.items.push_back(DirPlace::Item{false, place.videos.size()});
        place.videos.push_back(DirPlace::Video{std::string(entry.name), entry.size});
      }
    });
  }

  uint32_t start_depth_;
  std::vector<DirPlace> places_;
  std::vector<std::string> keys_;  // each place's order_key
  // Each directory entered, with the least depth it was entered at.
  std::unordered_map<platform::DirIdentity, uint32_t, IdentityHash> least_depths_;
  std::array<std::array<std::vector<Way>, MAX_SCAN_DEPTH + 1>, 2> pending_;
};

}  // namespace

std::vector<DirPlace> place_directories(const std::filesystem::path& start, uint32_t depth) {
  return Placer(depth).run(start);
}

}  // namespace tv
