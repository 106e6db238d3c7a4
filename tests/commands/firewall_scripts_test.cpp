// The PowerShell texts the Windows firewall commands run, and how their output reads.
#include <gtest/gtest.h>

#include "app/commands/firewall_scripts.h"

namespace tv {
namespace {

// The check script with `p` (already escaped) in both of its places.
std::string expected_check(const std::string& p) {
  return "Import-Module NetSecurity -ErrorAction SilentlyContinue; $ok = $false; $r = Get-NetFirewallRule "
         "-Direction Inbound -Action Allow -Enabled True -ErrorAction SilentlyContinue; if ($r | Where-Object { "
         "$_.DisplayName -like '*tessvane*' -or $_.Name -like '*tessvane*' }) { $ok = $true }; if (-not $ok -and '" +
         p +
         "' -ne '') { try { if (Get-NetFirewallApplicationFilter -Program '" + p +
         "' -ErrorAction SilentlyContinue | Get-NetFirewallRule -ErrorAction SilentlyContinue | Where-Object { "
         "$_.Direction -eq 'Inbound' -and $_.Action -eq 'Allow' -and $_.Enabled -eq 'True' }) { $ok = $true } } "
         "catch {} }; if ($ok) { 'YES' } else { 'NO' }";
}

TEST(FirewallScripts, CheckScriptHoldsTheEscapedPathInBothPlaces) {
  const struct {
    std::string path;
    std::string escaped;
  } cases[] = {
      {"C:\\Program Files\\Tessvane\\tessvane.exe", "C:\\Program Files\\Tessvane\\tessvane.exe"},
      {"C:\\Users\\O'Brien\\AppData\\Local\\Tessvane\\tessvane.exe",
       "C:\\Users\\O''Brien\\AppData\\Local\\Tessvane\\tessvane.exe"},
      {"C:\\a''b'\\t.exe", "C:\\a''''b''\\t.exe"},
      {"", ""},  // unknown path: the second test is skipped by the script itself
      {"C:\\Vid\u00e9os\\$env:x `\"; t.exe", "C:\\Vid\u00e9os\\$env:x `\"; t.exe"},  // nothing else changes
  };
  for (const auto& c : cases) {
    EXPECT_EQ(powershell_single_quoted(c.path), c.escaped);
    EXPECT_EQ(firewall_check_script(c.path), expected_check(c.escaped)) << c.path;
  }
}

TEST(FirewallScripts, RuleScriptIsExact) {
  EXPECT_EQ(FIREWALL_RULE_SCRIPT,
            "Start-Process netsh -Verb RunAs -Wait -ArgumentList 'advfirewall','firewall','add','rule',"
            "'name=Tessvane','dir=in','action=allow','protocol=TCP','localport=8080','profile=private,domain'");
}

TEST(FirewallScripts, CheckProgramComesFromSystemRootWhenKnown) {
  EXPECT_EQ(check_powershell_program(std::nullopt), "powershell");
  EXPECT_EQ(check_powershell_program(std::string("C:\\Windows")),
            "C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe");
}

TEST(FirewallScripts, OnlyUpperCaseYesInTheOutputCounts) {
  const struct {
    std::string output;
    bool yes;
  } cases[] = {
      {"YES\r\n", true},
      {"NO\r\n", false},
      {"yes\r\n", false},
      {"Yes", false},
      {"", false},
      {"\xff\xfeYES\x80", true},  // invalid bytes around it do not matter
      {"WARNING: module not found\r\nYES\r\n", true},
  };
  for (const auto& c : cases) EXPECT_EQ(check_output_says_yes(c.output), c.yes) << c.output;
}

}  // namespace
}  // namespace tv
