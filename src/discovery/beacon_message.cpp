#include "discovery/beacon_message.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "discovery/udp_socket.h"

namespace tv {

std::string json_string_or_empty(std::string_view text) {
  try {
    return nlohmann::json(std::string(text)).dump();
  } catch (const nlohmann::json::exception&) {
    return "\"\"";
  }
}

namespace {

// `text` cut back to the start of the character `at` falls in (UTF-8: a
// continuation byte is never a character's first).
std::string_view cut_at_character(std::string_view text, std::size_t at) {
  while (at > 0 && at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
  return text.substr(0, at);
}

// The longest start of `name`, cut between characters, whose JSON literal
// takes at most `budget` bytes. Each byte encodes to one byte or more, so
// no start longer than the budget fits; the literal grows with the start,
// so the cut is searched by halves.
std::string fitting_name_literal(std::string_view name, std::size_t budget) {
  std::size_t fits = 0, too_long = std::min(name.size(), budget) + 1;
  while (too_long - fits > 1) {
    const std::size_t mid = fits + (too_long - fits) / 2;
    if (json_string_or_empty(cut_at_character(name, mid)).size() <= budget) fits = mid;
    else too_long = mid;
  }
  return json_string_or_empty(cut_at_character(name, fits));
}

std::string message_with(std::string_view name_literal, uint16_t http_port, std::string_view lan_ip) {
  std::string out = R"({"app":"Tessvane","protocol_version":"1.0","is_first_party":true,"device_name":)";
  out += name_literal;
  out += R"(,"http_port":)";
  out += std::to_string(http_port);
  out += R"(,"ip":)";
  out += json_string_or_empty(lan_ip);
  out += '}';
  return out;
}

}  // namespace

std::string beacon_message(std::string_view device_name, uint16_t http_port, std::string_view lan_ip) {
  std::string out = message_with(json_string_or_empty(device_name), http_port, lan_ip);
  if (out.size() <= MAX_BEACON_DATAGRAM) return out;
  const std::size_t others = message_with("", http_port, lan_ip).size();
  const std::size_t budget = MAX_BEACON_DATAGRAM - std::min(others, MAX_BEACON_DATAGRAM);
  return message_with(fitting_name_literal(device_name, budget), http_port, lan_ip);
}

std::vector<std::string> beacon_destinations(std::string_view lan_ip) {
  std::vector<std::string> out{std::string(BEACON_MULTICAST_GROUP), std::string(LIMITED_BROADCAST)};
  if (std::optional<std::array<uint8_t, 4>> address = parse_ipv4(lan_ip)) {
    (*address)[3] = 255;
    out.push_back(ipv4_text(*address));
  }
  return out;
}

}  // namespace tv
