#pragma once
// The PowerShell texts of the Windows firewall commands, and how their output is read.
#include <optional>
#include <string>
#include <string_view>

namespace tv {

// Creates the inbound allow rule "Tessvane" for TCP 8080 through an elevated netsh.
inline constexpr std::string_view FIREWALL_RULE_SCRIPT =
    "Start-Process netsh -Verb RunAs -Wait -ArgumentList "
    "'advfirewall','firewall','add','rule','name=Tessvane','dir=in','action=allow',"
    "'protocol=TCP','localport=8080','profile=private,domain'";

// Text made safe inside a single-quoted PowerShell string: each apostrophe doubled.
std::string powershell_single_quoted(std::string_view text);

// The one-line check script for this executable's path (empty when unknown);
// it prints YES when an enabled inbound allow rule for us exists, else NO.
std::string firewall_check_script(std::string_view executable_path);

// The PowerShell that runs the check: the one under SystemRoot when that is known,
// else "powershell" from the search path.
std::string check_powershell_program(const std::optional<std::string>& system_root);

// The check's verdict from PowerShell's standard output: it holds "YES" (case counts).
bool check_output_says_yes(std::string_view output);

}  // namespace tv
