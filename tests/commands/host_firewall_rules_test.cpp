// Reading ufw and firewalld from the text their tools print.
#include <gtest/gtest.h>

#include "app/commands/host_firewall_rules.h"

namespace tv {
namespace {

const std::vector<uint16_t> PORTS = {8080};

std::string ufw_status(const std::string& rules) {
  return "Status: active\n\nTo                         Action      From\n"
         "--                         ------      ----\n" +
         rules;
}

TEST(Ufw, StatusLineAndConfiguration) {
  EXPECT_EQ(ufw_status_active("Status: active\n\nTo  Action  From\n"), true);
  EXPECT_EQ(ufw_status_active("Status: inactive\n"), false);
  EXPECT_EQ(ufw_status_active("ERROR: You need to be root to run this script\n"), std::nullopt);
  EXPECT_EQ(ufw_status_active(""), std::nullopt);

  EXPECT_TRUE(ufw_conf_enabled("# /etc/ufw/ufw.conf\n#\nENABLED=yes\nLOGLEVEL=low\n"));
  EXPECT_TRUE(ufw_conf_enabled("ENABLED=\"yes\"\n"));
  EXPECT_FALSE(ufw_conf_enabled("ENABLED=no\nLOGLEVEL=low\n"));
  EXPECT_FALSE(ufw_conf_enabled("#ENABLED=yes\n"));
  EXPECT_FALSE(ufw_conf_enabled("ENABLED=yes\nENABLED=no\n"));
  EXPECT_FALSE(ufw_conf_enabled(""));
}

TEST(Ufw, RulesThatLetTheServerIn) {
  const struct {
    const char* rules;
    bool allows;
  } cases[] = {
      {"22/tcp                     ALLOW       Anywhere\n", false},
      {"8080/tcp                   ALLOW       Anywhere                   # Tessvane\n", true},
      {"8080/tcp (v6)              ALLOW       Anywhere (v6)\n", true},
      {"8080                       ALLOW       Anywhere\n", true},
      {"8080/udp                   ALLOW       Anywhere\n", false},
      {"8000:8100/tcp              ALLOW       Anywhere\n", true},
      {"8081:8100/tcp              ALLOW       Anywhere\n", false},
      {"80,443,8080/tcp            ALLOW       Anywhere\n", true},
      {"8080/tcp                   ALLOW IN    192.168.1.0/24\n", true},
      {"8080/tcp                   LIMIT       Anywhere\n", true},
      {"8080/tcp on wlan0          ALLOW       Anywhere\n", true},
      {"192.168.1.20 8080/tcp      ALLOW       Anywhere\n", true},
      {"Anywhere                   ALLOW       192.168.1.0/24\n", true},  // every port from the LAN
      {"192.168.1.20               ALLOW       Anywhere\n", true},
      // Blocking or outbound rules do not count, whatever their name.
      {"8080/tcp                   DENY        Anywhere                   # tessvane\n", false},
      {"8080/tcp                   REJECT      Anywhere\n", false},
      {"8080/tcp                   ALLOW OUT   Anywhere                   # Tessvane\n", false},
      {"8080/tcp                   ALLOW FWD   Anywhere\n", false},
      // A rule named for us counts only for the ports it opens (the server may
      // have moved to another); an application profile of ours lists none.
      {"9999/tcp                   ALLOW       Anywhere                   # my TESSVANE rule\n", false},
      {"8080/tcp                   ALLOW       Anywhere                   # Tessvane (TCP 8080)\n", true},
      {"Tessvane                   ALLOW       Anywhere\n", true},
      // An application profile's ports are not listed.
      {"OpenSSH                    ALLOW       Anywhere\n", false},
      {"Apache Full                ALLOW       Anywhere\n", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(ufw_status_allows(ufw_status(c.rules), PORTS), c.allows) << c.rules;

  // The port the server bound is looked at too.
  EXPECT_TRUE(ufw_status_allows(ufw_status("8083/tcp                   ALLOW       Anywhere\n"), {8080, 8083}));
}

std::string zone(const std::string& header, const std::string& target, const std::string& services,
                 const std::string& ports, const std::string& rich = "") {
  return header + "\n  target: " + target + "\n  icmp-block-inversion: no\n  interfaces: eth0\n  sources: \n" +
         "  services: " + services + "\n  ports: " + ports +
         "\n  protocols: \n  forward: yes\n  masquerade: no\n  forward-ports: \n  source-ports: \n"
         "  icmp-blocks: \n  rich rules: \n" +
         rich + "\n";
}

TEST(Firewalld, ZonesThatLetTheServerIn) {
  const std::string closed = zone("public (default, active)", "default", "dhcpv6-client ssh", "");
  const struct {
    std::string zones;
    bool allows;
  } cases[] = {
      {closed, false},
      {zone("public (default, active)", "default", "ssh", "8080/tcp"), true},
      {zone("public (active)", "default", "ssh", "22/tcp 8000-8100/tcp"), true},
      {zone("public (active)", "default", "ssh", "8080/udp 9000/tcp"), false},
      {zone("home (active)", "default", "Tessvane-Server", ""), true},
      {zone("home (active)", "ACCEPT", "", ""), true},
      {zone("home (active)", "%%REJECT%%", "", "8080/tcp"), true},
      {zone("public (default, active)", "default", "ssh", "",
            "\trule family=\"ipv4\" source address=\"192.168.1.0/24\" port port=\"8080\" protocol=\"tcp\" accept\n"),
       true},
      {zone("public (default, active)", "default", "ssh", "",
            "\trule family=\"ipv4\" port port=\"8080\" protocol=\"tcp\" reject\n"),
       false},
      {zone("public (default, active)", "default", "ssh", "",
            "\trule family=\"ipv4\" service name=\"tessvane\" accept\n"),
       true},
      // Zones that neither hold an interface nor are the default do not filter our traffic.
      {zone("trusted", "ACCEPT", "", "") + closed, false},
      {zone("work", "default", "", "8080/tcp") + closed, false},
      {closed + zone("work", "default", "tessvane", "8080/tcp"), false},
  };
  for (const auto& c : cases) EXPECT_EQ(firewalld_zones_allow(c.zones, PORTS), c.allows) << c.zones;
}

TEST(HostFirewall, EveryActiveFirewallMustLetTheServerIn) {
  const std::string ufw_open = ufw_status("8080/tcp                   ALLOW       Anywhere\n");
  const std::string ufw_closed = ufw_status("22/tcp                     ALLOW       Anywhere\n");
  const std::string fwd_open = zone("public (default, active)", "default", "", "8080/tcp");
  const std::string fwd_closed = zone("public (default, active)", "default", "ssh", "");
  using V = FirewallVerdict;
  const struct {
    HostFirewallFacts facts;
    V verdict;
  } cases[] = {
      {{}, V::open},  // no host firewall: nothing to allow
      {{false, std::nullopt, false, std::nullopt}, V::open},
      {{true, ufw_open, false, std::nullopt}, V::open},
      {{true, ufw_closed, false, std::nullopt}, V::blocked},
      {{true, std::nullopt, false, std::nullopt}, V::unknown},  // enabled, rules need root
      {{false, std::nullopt, true, fwd_open}, V::open},
      {{false, std::nullopt, true, fwd_closed}, V::blocked},
      {{false, std::nullopt, true, std::nullopt}, V::unknown},
      {{true, ufw_open, true, fwd_closed}, V::blocked},
      {{true, std::nullopt, true, fwd_closed}, V::blocked},
      {{true, ufw_open, true, fwd_open}, V::open},
  };
  int i = 0;
  for (const auto& c : cases) EXPECT_EQ(decide_host_firewall(c.facts, PORTS), c.verdict) << "case " << i++;
}

}  // namespace
}  // namespace tv
