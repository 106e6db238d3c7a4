#pragma once
// Which connection gives up its place to a newcomer at the connection limit.
// Only the address that holds the most connections gives one up, and only
// while it holds more than the newcomer's address would with the newcomer:
// a host with a few connections (a headset, a phone) is never picked while
// another holds more, and a crowd from a few addresses can only evict itself.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tv {

// One open connection as the choice sees it.
struct SlotHolder {
  const std::string* address = nullptr;  // the client's address bytes
  int64_t due_ms = 0;           // when its incomplete request is due; 0 when the request is whole
  int64_t unread_since_ms = 0;  // since when its answer has waited for the client to read; 0 when not
  int64_t opened_ms = 0;
};

// The index in `open` of the connection to cut for a newcomer from
// `newcomer`, or -1 when no connection may give up its place. Within the
// address that gives one up: its longest-stalled incomplete request, else
// the answer that has waited longest for its client, else the oldest.
long choose_slot_to_free(const std::vector<SlotHolder>& open, std::string_view newcomer);

}  // namespace tv
