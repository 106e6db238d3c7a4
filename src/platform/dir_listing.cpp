#include "platform/dir_listing.h"

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "platform/dir_listing_native.h"

namespace tv::platform {

namespace {

std::atomic<ListingOrder> chosen_order{ListingOrder::as_listed};

struct KeptEntry {
  std::string name;
  std::filesystem::path::string_type native_name;
  bool is_directory = false;
  bool is_link = false;
  uint64_t size = 0;
};

}  // namespace

void set_listing_order(ListingOrder order) { chosen_order.store(order, std::memory_order_relaxed); }

bool list_directory(const std::filesystem::path& dir, const std::function<bool(std::string_view)>& wants_size,
                    const std::function<void(const DirEntry&)>& visit) {
  const ListingOrder order = chosen_order.load(std::memory_order_relaxed);
  if (order == ListingOrder::as_listed) return list_directory_as_listed(dir, wants_size, visit);
  std::vector<KeptEntry> kept;
  const bool opened = list_directory_as_listed(dir, wants_size, [&](const DirEntry& entry) {
    kept.push_back(KeptEntry{std::string(entry.name), std::filesystem::path::string_type(entry.native_name),
                             entry.is_directory, entry.is_link, entry.size});
  });
  std::sort(kept.begin(), kept.end(), [order](const KeptEntry& a, const KeptEntry& b) {
    return order == ListingOrder::names_ascending ? a.name < b.name : b.name < a.name;
  });
  for (const KeptEntry& entry : kept)
    visit(DirEntry{entry.name, entry.native_name, entry.is_directory, entry.is_link, entry.size});
  return opened;
}

}  // namespace tv::platform
