#pragma once
// The discovery beacon: every 3 s, unless paused, one JSON datagram to UDP 54321 by
// multicast, limited broadcast and /24 broadcast.
#include <chrono>
#include <memory>

#include "state/app_state.h"
#include "discovery/udp_socket.h"

namespace tv {

inline constexpr std::chrono::seconds BEACON_INTERVAL{3};

// Thread body, never returns. Each pass first looks the LAN address up again;
// a socket that cannot be bound is tried again on the next pass.
void run_beacon(std::shared_ptr<AppState> state);

// Multicast TTL 2, so the datagram may cross one router at most.
bool set_multicast_ttl(const UdpSocket& socket);
bool enable_broadcast(const UdpSocket& socket);

}  // namespace tv
