#pragma once
// The SSDP responder: answers M-SEARCH requests for this device on 239.255.255.250:1900.
#include <array>
#include <chrono>
#include <cstddef>
#include <memory>

#include "state/app_state.h"
#include "common/result.h"
#include "discovery/udp_socket.h"

namespace tv {

inline constexpr int SSDP_RECEIVE_TIMEOUT_MS = 2000;
inline constexpr std::chrono::milliseconds SSDP_RETRY_PAUSE{400};
inline constexpr std::size_t SSDP_BUFFER_BYTES = 2048;
// How often a missing socket is set up again, and a working one joins the group again.
inline constexpr std::chrono::seconds SSDP_JOIN_INTERVAL{3};

using SsdpBuffer = std::array<char, SSDP_BUFFER_BYTES>;

// Thread body, never returns. A socket that cannot be set up (no network yet:
// the group cannot be joined) is tried again every SSDP_JOIN_INTERVAL. A set-up
// socket joins the group on the default interface again at the same interval,
// so an adapter that was removed and added back, or a default route that moved
// to another adapter, is joined without waiting for the address to change. It
// is kept until a fresh socket is set up whole: when the default interface
// cannot be joined (a default route removed), its earlier memberships still
// answer the subnets they cover.
void run_ssdp(std::shared_ptr<AppState> state);

bool set_ssdp_timeout(const UdpSocket& socket);

// One datagram into the 2048-byte buffer; a longer one comes back marked too long.
Result<ReceivedDatagram> recv_datagram(const UdpSocket& socket, SsdpBuffer& buffer);

}  // namespace tv
