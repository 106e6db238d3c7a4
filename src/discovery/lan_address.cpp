#include "discovery/lan_address.h"

#include <string>

#include "platform/network.h"

namespace tv {

bool refresh_lan_ip(AppState& state) {
  // The lookup runs outside the lock; the snapshot and SSDP wait only for the store.
  std::string found = local_ipv4();
  auto current = state.lan_ip.lock();
  if (*current == found) return false;
  *current = std::move(found);
  return true;
}

}  // namespace tv
