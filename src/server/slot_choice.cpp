#include "server/slot_choice.h"

#include <unordered_map>

namespace tv {

namespace {

// True when `a` should go before `b`.
bool goes_first(const SlotHolder& a, const SlotHolder& b) {
  const bool a_incomplete = a.due_ms != 0;
  const bool b_incomplete = b.due_ms != 0;
  if (a_incomplete != b_incomplete) return a_incomplete;
  if (a_incomplete && a.due_ms != b.due_ms) return a.due_ms < b.due_ms;
  if (!a_incomplete) {
    const bool a_unread = a.unread_since_ms != 0;
    const bool b_unread = b.unread_since_ms != 0;
    if (a_unread != b_unread) return a_unread;
    if (a_unread && a.unread_since_ms != b.unread_since_ms) return a.unread_since_ms < b.unread_since_ms;
  }
  return a.opened_ms < b.opened_ms;
}

}  // namespace

long choose_slot_to_free(const std::vector<SlotHolder>& open, std::string_view newcomer) {
  std::unordered_map<std::string_view, unsigned> held;
  for (const SlotHolder& holder : open) ++held[*holder.address];
  unsigned most = 0;
  for (const auto& [address, count] : held) most = count > most ? count : most;
  const auto newcomers = held.find(newcomer);
  const unsigned newcomer_after = (newcomers == held.end() ? 0 : newcomers->second) + 1;
  if (most <= newcomer_after) return -1;

  // Addresses that tie for the most give up their best candidate among them.
  long chosen = -1;
  for (size_t i = 0; i < open.size(); ++i) {
    if (held[*open[i].address] != most) continue;
    if (chosen < 0 || goes_first(open[i], open[static_cast<size_t>(chosen)])) chosen = static_cast<long>(i);
  }
  return chosen;
}

}  // namespace tv
