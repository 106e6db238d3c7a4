#include "discovery/beacon_message.h"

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

std::string beacon_message(std::string_view device_name, uint16_t http_port, std::string_view lan_ip) {
  std::string out = R"({"app":"Tessvane","protocol_version":"1.0","is_first_party":true,"device_name":)";
  out += json_string_or_empty(device_name);
  out += R"(,"http_port":)";
  out += std::to_string(http_port);
  out += R"(,"ip":)";
  out += json_string_or_empty(lan_ip);
  out += '}';
  return out;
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
