#pragma once
// The PowerShell texts of the Windows firewall commands, and how their output is read.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tv {

// Text made safe inside a single-quoted PowerShell string: every character
// PowerShell ends such a string with (' and the quotes U+2018 to U+201B) doubled.
std::string powershell_single_quoted(std::string_view text);

// Creates the inbound allow rule for TCP `port`, named firewall_rule_name(port),
// through an elevated netsh.
std::string firewall_rule_script(uint16_t port);

// The one-line check script for this executable's path (empty when unknown).
// It lists the enabled inbound allow rules named for us or attached to this
// executable, one line each: "RULE", whose program (any, self or other), the
// protocol and the local ports (comma-separated, as Windows Firewall words them).
std::string firewall_check_script(std::string_view executable_path);

// The PowerShell that runs the check: the one under SystemRoot when that is known,
// else "powershell" from the search path.
std::string check_powershell_program(const std::optional<std::string>& system_root);

// The check's verdict from PowerShell's standard output: some listed rule lets
// TCP connections to `port` reach this program.
bool check_output_allows(std::string_view output, uint16_t port);

}  // namespace tv
