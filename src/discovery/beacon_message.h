#pragma once
// What the beacon sends and where: pure text and address rules.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tv {

inline constexpr uint16_t BEACON_PORT = 54321;
inline constexpr int BEACON_MULTICAST_TTL = 2;
inline constexpr std::string_view BEACON_MULTICAST_GROUP = "239.255.255.250";
inline constexpr std::string_view LIMITED_BROADCAST = "255.255.255.255";
// The most one IPv4 UDP datagram carries: 65535 less the IP and UDP headers.
inline constexpr std::size_t MAX_BEACON_DATAGRAM = 65507;

// `text` as a JSON string literal, quotes included; "\"\"" when it cannot be encoded (invalid UTF-8).
std::string json_string_or_empty(std::string_view text);

// The compact JSON object of one beacon datagram. A device name too long for
// one datagram is cut at a character boundary, keeping as much as fits in
// MAX_BEACON_DATAGRAM bytes: no datagram at all would stop the beacon.
std::string beacon_message(std::string_view device_name, uint16_t http_port, std::string_view lan_ip);

// Destination addresses of one pass, in sending order: the multicast group, the limited broadcast,
// and a.b.c.255 when `lan_ip` is a dotted-decimal IPv4 address a.b.c.d (its real mask is not known).
std::vector<std::string> beacon_destinations(std::string_view lan_ip);

}  // namespace tv
