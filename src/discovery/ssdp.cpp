#include "discovery/ssdp.h"

#include <chrono>
#include <string>
#include <thread>

#include "common/unicode.h"
#include "discovery/failure_line.h"
#include "discovery/ssdp_message.h"

namespace tv {

bool set_ssdp_timeout(const UdpSocket& socket) { return set_receive_timeout_ms(socket, SSDP_RECEIVE_TIMEOUT_MS).ok(); }

Result<ReceivedDatagram> recv_datagram(const UdpSocket& socket, SsdpBuffer& buffer) {
  return receive_datagram(socket, buffer);
}

namespace {

// Each step only after the previous one succeeded; the error names the step that failed.
Result<UdpSocket> set_up_socket() {
  std::string error_text;
  UdpSocket socket = UdpSocket::open(&error_text);
  if (!socket.valid()) return error("ssdp socket could not be created: " + error_text);
  if (const Status reuse = allow_address_reuse(socket); !reuse)
    return error("ssdp address reuse failed: " + reuse.error());
  if (const Status bound = bind_any_address(socket, SSDP_PORT); !bound)
    return error("ssdp bind to port " + std::to_string(SSDP_PORT) + " failed: " + bound.error());
  const auto group = parse_ipv4(SSDP_MULTICAST_GROUP);
  if (const Status joined = join_group_on_default_interface(socket, *group); !joined)
    return error("ssdp multicast join of " + std::string(SSDP_MULTICAST_GROUP) + " failed: " + joined.error());
  if (!set_ssdp_timeout(socket)) return error("ssdp receive time-out could not be set");
  return socket;
}

// Joins the group on today's default interface. When the socket cannot (no
// default route; or, on Linux, its membership limit filled by interfaces that
// went away, each leaving its entry), a fresh socket takes its place once the
// fresh one is set up whole; until then the old one answers where it still can.
void keep_joined(UdpSocket& socket, FailureLine& failure) {
  const auto group = parse_ipv4(SSDP_MULTICAST_GROUP);
  if (socket.valid() && rejoin_group_on_default_interface(socket, *group)) return;
  Result<UdpSocket> made = set_up_socket();
  if (made) {
    socket = std::move(made).value();
    failure.recovered("ssdp responder set up");
  } else if (!socket.valid()) {
    failure.report(made.error() + " (trying again every " + std::to_string(SSDP_JOIN_INTERVAL.count()) + " s)");
  }
}

}  // namespace

void run_ssdp(std::shared_ptr<AppState> state) {
  FailureLine failure;
  UdpSocket socket;
  SsdpBuffer buffer{};
  auto next_join = std::chrono::steady_clock::now();
  for (;;) {
    // On a clock, not per datagram: a stream of searches neither delays the join nor repeats it.
    if (std::chrono::steady_clock::now() >= next_join) {
      keep_joined(socket, failure);
      next_join = std::chrono::steady_clock::now() + SSDP_JOIN_INTERVAL;
    }
    if (!socket.valid()) {
      std::this_thread::sleep_until(next_join);
      continue;
    }

    const Result<ReceivedDatagram> received = recv_datagram(socket, buffer);
    if (!received) {
      // Time-out or a socket error: back off, then listen again.
      std::this_thread::sleep_for(SSDP_RETRY_PAUSE);
      continue;
    }
    // An over-long datagram is no search of ours; pausing for it would let a
    // sender of such datagrams hold back every answer.
    if (received.value().too_long) continue;
    const std::string text = to_valid_utf8(std::string_view(buffer.data(), received.value().size));
    if (!is_search_to_answer(text)) continue;

    // Only lan_ip's lock; never the config lock, so a rescan cannot delay the answer.
    const std::string lan_ip = state->lan_ip.copy();
    const uint16_t http_port = state->http_port.load(std::memory_order_relaxed);
    send_datagram(socket, ssdp_reply(lan_ip, http_port), received.value().from);
  }
}

}  // namespace tv
