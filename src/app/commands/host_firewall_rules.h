#pragma once
// How the Linux host firewalls (ufw, firewalld) are read: pure decisions on the
// text their tools print, so they can be checked without a firewall.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tv {

// /etc/ufw/ufw.conf says the firewall starts at boot (ENABLED=yes).
bool ufw_conf_enabled(std::string_view conf_text);

// The first line of `ufw status`: true for active, false for inactive, nullopt when
// the text is not a status (e.g. the not-root error).
std::optional<bool> ufw_status_active(std::string_view status_output);

// Some inbound allow (or limit) rule in `ufw status` output opens one of `ports` over
// TCP, or is an application profile named with "tessvane" (any case; its ports are
// not listed).
bool ufw_status_allows(std::string_view status_output, const std::vector<uint16_t>& ports);

// The same for `firewall-cmd --list-all-zones`, over the default and active zones:
// a service named with "tessvane", an open port or port range, an accepting rich
// rule, or a zone whose target accepts everything.
bool firewalld_zones_allow(std::string_view list_all_zones_output, const std::vector<uint16_t>& ports);

// What was learnt about each host firewall.
struct HostFirewallFacts {
  bool ufw_active = false;
  // `ufw status` output when it could be read (it needs root).
  std::optional<std::string> ufw_status;
  bool firewalld_running = false;
  std::optional<std::string> firewalld_zones;
};

enum class FirewallVerdict { open, blocked, unknown };

// Every active firewall must let the port in; none active means open. A firewall whose
// rules could not be read gives unknown (unless another one blocks).
FirewallVerdict decide_host_firewall(const HostFirewallFacts& facts, const std::vector<uint16_t>& ports);

}  // namespace tv
