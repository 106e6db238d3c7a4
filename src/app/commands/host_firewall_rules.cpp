/*
 * Decides from Linux host firewall facts whether inbound TCP to any of the given ports is allowed.
 * The ufw helpers read the config file's ENABLED setting and the ufw status text, and the
 * firewalld helper reads a zone listing. decide_host_firewall combines them. An active firewall
 * whose output is missing makes the answer unknown, and an active firewall that allows none of the
 * ports makes it blocked. Matching is textual: names, services or profiles containing tessvane
 * count as allowing, and port lists are checked against every given port.
 */
#include "app/commands/host_firewall_rules.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <regex>

namespace tv {

namespace {

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  // The cast to unsigned char keeps tolower defined for bytes above 127.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Case-insensitive substring test.
bool names_us(std::string_view text) { return ascii_lower(text).find("tessvane") != std::string::npos; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    // Drops one CR so CRLF output still matches exact texts such as "Status: active".
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    // A trailing newline yields no empty last line; blank lines inside the text are kept.
    start = end + 1;
  }
  return lines;
}

std::vector<std::string_view> split_words(std::string_view text) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    size_t start = i;
    while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (i > start) words.push_back(text.substr(start, i - start));
  }
  return words;
}

std::optional<uint32_t> parse_number(std::string_view s) {
  uint32_t v = 0;
  if (s.empty()) return std::nullopt;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // Signs, spaces and trailing characters fail, and values beyond uint32_t fail as out of range.
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

bool covers(uint32_t low, uint32_t high, const std::vector<uint16_t>& ports) {
  return std::any_of(ports.begin(), ports.end(), [&](uint16_t p) { return p >= low && p <= high; });
}

// One port list such as "8080", "8000:8100" or "80,443,8000:8100" (ufw uses ':' for
// ranges, firewalld '-').
bool port_list_covers(std::string_view list, char range_mark, const std::vector<uint16_t>& ports) {
  size_t start = 0;
  // Uses <= so a list ending in a comma still yields its empty last item, which parses to nothing
  // and covers nothing.
  while (start <= list.size()) {
    size_t end = list.find(',', start);
    if (end == std::string_view::npos) end = list.size();
    std::string_view item = list.substr(start, end - start);
    // Example with ':': "8000:8100" gives low 8000 and high 8100; "8080" has no mark, so high
    // reuses low.
    size_t mark = item.find(range_mark);
    auto low = parse_number(item.substr(0, mark));
    auto high = mark == std::string_view::npos ? low : parse_number(item.substr(mark + 1));
    if (low && high && covers(*low, *high, ports)) return true;
    start = end + 1;
  }
  return false;
}

bool is_address(std::string_view word) {
  // IPv4 or IPv6, optionally with a prefix length.
  static const std::regex address(R"(^[0-9a-fA-F.:]+(/[0-9]+)?$)");
  // The separator test keeps plain numbers like "8080" and hex-looking words, which the character
  // class alone would accept, from counting as addresses.
  return word.find_first_of(".:") != std::string_view::npos &&
         std::regex_match(word.begin(), word.end(), address);
}

// Whether ufw's "To" column lets TCP traffic to one of the ports in.
bool ufw_destination_opens(std::string_view to, const std::vector<uint16_t>& ports) {
  std::vector<std::string_view> words = split_words(to);
  // "(v6)" and "on <interface>" qualify the rule without narrowing its ports.
  if (!words.empty() && words.back() == "(v6)") words.pop_back();
  if (words.size() >= 2 && words[words.size() - 2] == "on") words.resize(words.size() - 2);
  if (words.empty()) return false;

  std::string_view last = words.back();
  std::string_view proto;
  if (size_t slash = last.rfind('/'); slash != std::string_view::npos && !is_address(last)) {
    proto = last.substr(slash + 1);
    last = last.substr(0, slash);
  }
  // A destination with no protocol covers TCP too; udp and other protocols are refused.
  if (!proto.empty() && proto != "tcp") return false;

  static const std::regex port_list(R"(^[0-9]+(:[0-9]+)?(,[0-9]+(:[0-9]+)?)*$)");
  // Example: "80,443,8000:8100" matches and is checked item by item with ':' as the range mark.
  if (std::regex_match(last.begin(), last.end(), port_list)) return port_list_covers(last, ':', ports);
  // No port named: every port of that destination.
  if (words.size() == 1 && (last == "Anywhere" || is_address(last))) return true;
  return false;  // an application profile, whose ports are not listed here
}

}  // namespace

bool ufw_conf_enabled(std::string_view conf_text) {
  bool enabled = false;
  for (std::string_view line : split_lines(conf_text)) {
    line = trim(line);
    // rfind at position 0 is a prefix test; comments and other settings are skipped.
    if (line.rfind("ENABLED=", 0) != 0) continue;
    std::string value = ascii_lower(trim(line.substr(8)));
    // A matching pair of single or double quotes is removed, so ENABLED="yes" and ENABLED=yes both
    // enable.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    enabled = value == "yes";  // the last assignment wins, as in a shell file
  }
  return enabled;
}

std::optional<bool> ufw_status_active(std::string_view status_output) {
  for (std::string_view line : split_lines(status_output)) {
    line = trim(line);
    if (line.empty()) continue;
    if (line == "Status: active") return true;
    if (line == "Status: inactive") return false;
    // Only the first nonblank line decides; any other first line, such as an error message,
    // answers unknown.
    return std::nullopt;
  }
  return std::nullopt;
}

bool ufw_status_allows(std::string_view status_output, const std::vector<uint16_t>& ports) {
  // "To  Action  From  # comment", columns padded with spaces.
  static const std::regex action(R"(\s(ALLOW|DENY|REJECT|LIMIT)(\s+(IN|OUT|FWD))?(\s|$))");
  for (std::string_view line : split_lines(status_output)) {
    std::cmatch m;
    if (!std::regex_search(line.data(), line.data() + line.size(), m, action)) continue;
    const std::string verb = m[1].str();
    const std::string direction = m[3].str();
    // DENY and REJECT rules and OUT or FWD rules are passed over rather than treated as blocking;
    // LIMIT counts as allowing.
    if ((verb != "ALLOW" && verb != "LIMIT") || (!direction.empty() && direction != "IN")) continue;
    // The To column is everything before the whitespace preceding the action word.
    std::string_view to = line.substr(0, static_cast<size_t>(m.position(0)));
    // A comment naming us is no reason: a rule for another port lets nothing in.
    if (names_us(to)) return true;
    if (ufw_destination_opens(to, ports)) return true;
  }
  return false;
}

bool firewalld_zones_allow(std::string_view output, const std::vector<uint16_t>& ports) {
  static const std::regex rich_port(R"re(port\s+port="([0-9]+(-[0-9]+)?)"\s+protocol="tcp")re");
  static const std::regex rich_service(R"re(service\s+name="([^"]*)")re");
  bool in_zone = false;   // inside a default or active zone
  bool in_rich = false;   // inside its "rich rules:" block
  for (std::string_view line : split_lines(output)) {
    if (line.empty()) continue;
    // Zone headers start in column zero; each indented line belongs to the last header read.
    if (!std::isspace(static_cast<unsigned char>(line.front()))) {
      // A zone header: "public (default, active)", "home (active)", "block".
      size_t open = line.find('(');
      std::string flags = open == std::string_view::npos ? "" : std::string(line.substr(open));
      // Zones flagged neither active nor default, such as a bare "block", are skipped until the
      // next header.
      in_zone = flags.find("active") != std::string::npos || flags.find("default") != std::string::npos;
      in_rich = false;
      continue;
    }
    if (!in_zone) continue;
    std::string_view item = trim(line);
    size_t colon = item.find(':');
    // A key line starts with a space and has its colon before any = or quote. That tells "ports:
    // ..." apart from a rich rule whose quoted values may contain colons.
    const bool is_key = colon != std::string_view::npos && line.front() == ' ' &&
                        item.substr(0, colon).find_first_of("=\"") == std::string_view::npos;
    if (in_rich && !is_key) {
      // Only accepting rich rules count; reject, drop and other actions are skipped.
      if (item.find(" accept") == std::string_view::npos && item.rfind("accept", 0) != 0) continue;
      std::cmatch m;
      if (std::regex_search(item.data(), item.data() + item.size(), m, rich_port) &&
          port_list_covers(m[1].str(), '-', ports))
        return true;
      if (std::regex_search(item.data(), item.data() + item.size(), m, rich_service) && names_us(m[1].str()))
        return true;
      continue;
    }
    if (!is_key) continue;
    std::string_view key = item.substr(0, colon);
    std::string_view value = trim(item.substr(colon + 1));
    // Every key line resets in_rich, so only lines between "rich rules:" and the next key are read
    // as rich rules.
    in_rich = key == "rich rules";
    // A zone whose target is ACCEPT admits every port.
    if (key == "target" && value == "ACCEPT") return true;
    if (key == "services") {
      for (std::string_view service : split_words(value))
        if (names_us(service)) return true;
    }
    if (key == "ports") {
      for (std::string_view port : split_words(value)) {
        size_t slash = port.find('/');
        // Only tcp entries are read; for example 8000-8100/tcp covers 8080, while 8080/udp is
        // skipped.
        if (slash == std::string_view::npos || port.substr(slash + 1) != "tcp") continue;
        if (port_list_covers(port.substr(0, slash), '-', ports)) return true;
      }
    }
  }
  return false;
}

FirewallVerdict decide_host_firewall(const HostFirewallFacts& facts, const std::vector<uint16_t>& ports) {
  bool unknown = false;
  // ufw is checked first, and a blocked verdict from it returns before firewalld is looked at.
  if (facts.ufw_active) {
    if (!facts.ufw_status) {
      unknown = true;
    } else if (!ufw_status_allows(*facts.ufw_status, ports)) {
      return FirewallVerdict::blocked;
    }
  }
  if (facts.firewalld_running) {
    if (!facts.firewalld_zones) {
      unknown = true;
    } else if (!firewalld_zones_allow(*facts.firewalld_zones, ports)) {
      return FirewallVerdict::blocked;
    }
  }
  // Open only when every active firewall was read and allows. With neither active, the answer is
  // also open.
  return unknown ? FirewallVerdict::unknown : FirewallVerdict::open;
}

}  // namespace tv
