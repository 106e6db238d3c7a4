#include "discovery/ssdp_message.h"

#include "server/device_type.h"

namespace tv {

bool is_search_to_answer(std::string_view text) {
  if (text.size() < 8 || !text.starts_with("M-SEARCH")) return false;
  for (std::string_view term : SSDP_SEARCH_TERMS) {
    if (text.find(term) != std::string_view::npos) return true;
  }
  return false;
}

std::string ssdp_reply(std::string_view lan_ip, uint16_t http_port) {
  const std::string port = std::to_string(http_port);
  std::string out;
  out += "HTTP/1.1 200 OK\r\n";
  out += "CACHE-CONTROL: max-age=1800\r\n";
  out += "EXT:\r\n";
  out += "LOCATION: http://";
  out += lan_ip;
  out += ":" + port + "/description.xml\r\n";
  out += "SERVER: Tessvane-Desktop/1.0 ";
  out += SSDP_PLATFORM_COMMENT;
  out += "\r\n";
  out += "ST: ";
  out += DEVICE_TYPE;
  out += "\r\n";
  out += "USN: uuid:tessvane-" + port + "::";
  out += DEVICE_TYPE;
  out += "\r\n\r\n";
  return out;
}

}  // namespace tv
