/*
 * Builds the PowerShell scripts for the Windows firewall commands and reads the check script's
 * output. Outside text is placed only inside single-quoted strings, after powershell_single_quoted
 * doubles every character that would close one. The check script prints one "RULE who protocol
 * ports" line per matching rule. check_output_allows scans those lines, accepting a rule whose
 * program is any or self, whose protocol is TCP, Any or 6, and whose local ports cover the bound
 * port.
 */
#include "app/commands/firewall_scripts.h"

#include <charconv>

#include "app/commands/firewall_commands.h"

namespace tv {

namespace {

// The length of the single quote at `at` (' or U+2018..U+201B in UTF-8), else 0.
size_t single_quote_at(std::string_view text, size_t at) {
  if (text[at] == '\'') return 1;
  // Needs two bytes after at; the bounds test keeps a truncated sequence at the end of the text
  // from being read past.
  if (at + 2 < text.size() && text[at] == '\xE2' && text[at + 1] == '\x80' && text[at + 2] >= '\x98' &&
      text[at + 2] <= '\x9B')
    return 3;
  return 0;
}

bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // ASCII-only folding, so the locale never changes how keywords match.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::optional<uint32_t> port_number(std::string_view text) {
  uint32_t value = 0;
  const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars rejects signs and empty input, and trailing text such as "80x" fails the whole
  // item. Values above 65535 parse but can never cover a uint16_t port.
  if (text.empty() || failure != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// One local-port item of a rule: "Any", a port, or a range "low-high". Keywords
// such as "RPC" or "IPHTTPS" name no port of ours.
bool port_item_covers(std::string_view item, uint16_t port) {
  if (ascii_equal_ignoring_case(item, "Any")) return true;
  // Without a dash, substr(0, npos) takes the whole item and high equals low, so "8080" is the
  // range 8080 to 8080; a keyword or a leading dash fails to parse and covers nothing.
  const size_t dash = item.find('-');
  const auto low = port_number(item.substr(0, dash));
  const auto high = dash == std::string_view::npos ? low : port_number(item.substr(dash + 1));
  return low && high && *low <= port && port <= *high;
}

// One "RULE <program> <protocol> <ports>" line (spaces, tabs and carriage returns between words).
bool rule_line_allows(std::string_view line, uint16_t port) {
  std::string_view words[5];
  size_t count = 0;
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  // Gathers at most five words; a fifth is read only so that lines with extra words fail the count
  // check below.
  for (size_t i = 0; i < line.size() && count < 5;) {
    while (i < line.size() && space(line[i])) ++i;
    const size_t start = i;
    while (i < line.size() && !space(line[i])) ++i;
    if (i > start) words[count++] = line.substr(start, i - start);
  }
  if (count != 4 || words[0] != "RULE") return false;
  // "other" marks a rule bound to a different program, which does not admit this one.
  if (words[1] != "any" && words[1] != "self") return false;
  const std::string_view protocol = words[2];
  // 6 is the IP protocol number of TCP.
  if (!ascii_equal_ignoring_case(protocol, "TCP") && !ascii_equal_ignoring_case(protocol, "Any") && protocol != "6")
    return false;
  // Example: ports "80,8000-8100" with port 8080: "80" fails, then "8000-8100" covers it and the
  // loop answers true.
  for (std::string_view ports = words[3];;) {
    const size_t comma = ports.find(',');
    if (port_item_covers(ports.substr(0, comma), port)) return true;
    if (comma == std::string_view::npos) return false;
    ports.remove_prefix(comma + 1);
  }
}

}  // namespace

std::string powershell_single_quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const size_t quote = single_quote_at(text, i);
    if (quote > 0) {
      // Both appends copy the same quote, so a curly quote's three bytes are doubled as a unit.
      out.append(text.substr(i, quote));
      out.append(text.substr(i, quote));
      i += quote;
    } else {
      out += text[i++];
    }
  }
  return out;
}

std::string firewall_rule_script(uint16_t port) {
  const std::string number = std::to_string(port);
  // Start-Process joins the list with spaces: the name's own quotes keep it one netsh argument.
  return "Start-Process netsh -Verb RunAs -Wait -ArgumentList "
         "'advfirewall','firewall','add','rule','name=\"" +
         powershell_single_quoted(firewall_rule_name(port)) +
         "\"','dir=in','action=allow','protocol=TCP','localport=" + number + "','profile=private,domain'";
}

std::string firewall_check_script(std::string_view executable_path) {
  // Only single-quoted strings, and the path in one of them: nothing of it is ever code.
  std::string script = "Import-Module NetSecurity -ErrorAction SilentlyContinue; $exe = '";
  script += powershell_single_quoted(executable_path);
  // The first loop takes rules whose name or display name contains tessvane and classifies their
  // program. The second lists rules attached to this executable and is skipped when the path is
  // empty. A rule can be printed twice; the verdict only needs one allowing line.
  script +=
      "'; function Show($rule, $who) { $f = $rule | Get-NetFirewallPortFilter -ErrorAction SilentlyContinue; "
      "if ($f) { 'RULE ' + $who + ' ' + $f.Protocol + ' ' + (@($f.LocalPort) -join ',') } }; "
      "foreach ($r in @(Get-NetFirewallRule -Direction Inbound -Action Allow -Enabled True "
      "-ErrorAction SilentlyContinue | Where-Object { $_.DisplayName -like '*tessvane*' -or "
      "$_.Name -like '*tessvane*' })) { $a = $r | Get-NetFirewallApplicationFilter -ErrorAction SilentlyContinue; "
      "$who = 'other'; if ($a.Program -eq 'Any') { $who = 'any' } elseif ($exe -ne '' -and $a.Program -eq $exe) "
      "{ $who = 'self' }; Show $r $who }; "
      "if ($exe -ne '') { try { foreach ($r in @(Get-NetFirewallApplicationFilter -Program $exe "
      "-ErrorAction SilentlyContinue | Get-NetFirewallRule -ErrorAction SilentlyContinue | Where-Object { "
      "$_.Direction -eq 'Inbound' -and $_.Action -eq 'Allow' -and $_.Enabled -eq 'True' })) { Show $r 'self' } } "
      "catch {} }";
  return script;
}

std::string check_powershell_program(const std::optional<std::string>& system_root) {
  // Without SystemRoot the bare name is resolved through the search path.
  if (!system_root) return "powershell";
  return *system_root + "\\System32\\WindowsPowerShell\\v1.0\\powershell.exe";
}

bool check_output_allows(std::string_view output, uint16_t port) {
  for (size_t start = 0; start < output.size();) {
    // Splits on LF only; a trailing CR is treated as a word separator by rule_line_allows.
    size_t end = output.find('\n', start);
    if (end == std::string_view::npos) end = output.size();
    if (rule_line_allows(output.substr(start, end - start), port)) return true;
    start = end + 1;
  }
  // Empty output means no listed rule, so the answer is false.
  return false;
}

}  // namespace tv
