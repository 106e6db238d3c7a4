#include "discovery/ssdp.h"

#include <iostream>
#include <string>
#include <thread>

#include "common/unicode.h"
#include "discovery/ssdp_message.h"

namespace tv {

bool set_ssdp_timeout(const UdpSocket& socket) { return set_receive_timeout_ms(socket, SSDP_RECEIVE_TIMEOUT_MS).ok(); }

Result<ReceivedDatagram> recv_datagram(const UdpSocket& socket, SsdpBuffer& buffer) {
  return receive_datagram(socket, buffer);
}

namespace {

// Each step only after the previous one succeeded; an invalid socket (the half-made one closed) on failure.
UdpSocket set_up_socket() {
  UdpSocket socket = UdpSocket::open();
  if (!socket.valid()) return socket;
  const auto group = parse_ipv4(SSDP_MULTICAST_GROUP);
  const bool ready = allow_address_reuse(socket).ok() && bind_any_address(socket, SSDP_PORT).ok() && group &&
                     join_group_on_default_interface(socket, *group).ok() && set_ssdp_timeout(socket);
  return ready ? std::move(socket) : UdpSocket();
}

}  // namespace

void run_ssdp(std::shared_ptr<AppState> state) {
  const UdpSocket socket = set_up_socket();
  if (!socket.valid()) {
    std::cerr << "ssdp bind failed (port 1900 in use?)\n" << std::flush;
    return;
  }

  SsdpBuffer buffer{};
  for (;;) {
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
