#pragma once
// Which SSDP datagrams get an answer, and the answer's text.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tv {

inline constexpr uint16_t SSDP_PORT = 1900;
inline constexpr std::string_view SSDP_MULTICAST_GROUP = "239.255.255.250";

// Matched case-sensitively anywhere in the datagram.
inline constexpr std::array<std::string_view, 4> SSDP_SEARCH_TERMS = {"quillory", "TessvaneServer", "ssdp:all",
                                                                      "upnp:rootdevice"};

// The SERVER header's comment names the platform the program was built for.
#if defined(_WIN32)
inline constexpr std::string_view SSDP_PLATFORM_COMMENT = "(Windows)";
#elif defined(__APPLE__)
inline constexpr std::string_view SSDP_PLATFORM_COMMENT = "(macOS)";
#else
inline constexpr std::string_view SSDP_PLATFORM_COMMENT = "(Linux)";
#endif

// True for an M-SEARCH (exact capitals, at the very start) that names one of the search terms.
bool is_search_to_answer(std::string_view text);

// The unicast answer to a search: LOCATION points at the device description on `lan_ip`:`http_port`.
std::string ssdp_reply(std::string_view lan_ip, uint16_t http_port);

}  // namespace tv
