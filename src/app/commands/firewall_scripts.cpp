#include "app/commands/firewall_scripts.h"

namespace tv {

std::string powershell_single_quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\'') out += '\'';
    out += c;
  }
  return out;
}

std::string firewall_check_script(std::string_view executable_path) {
  const std::string path = powershell_single_quoted(executable_path);
  std::string script =
      "Import-Module NetSecurity -ErrorAction SilentlyContinue; $ok = $false; "
      "$r = Get-NetFirewallRule -Direction Inbound -Action Allow -Enabled True "
      "-ErrorAction SilentlyContinue; "
      "if ($r | Where-Object { $_.DisplayName -like '*tessvane*' -or $_.Name -like '*tessvane*' }) "
      "{ $ok = $true }; if (-not $ok -and '";
  script += path;
  script += "' -ne '') { try { if (Get-NetFirewallApplicationFilter -Program '";
  script += path;
  script +=
      "' -ErrorAction SilentlyContinue | Get-NetFirewallRule -ErrorAction SilentlyContinue | "
      "Where-Object { $_.Direction -eq 'Inbound' -and $_.Action -eq 'Allow' -and "
      "$_.Enabled -eq 'True' }) { $ok = $true } } catch {} }; if ($ok) { 'YES' } else { 'NO' }";
  return script;
}

std::string check_powershell_program(const std::optional<std::string>& system_root) {
  if (!system_root) return "powershell";
  return *system_root + "\\System32\\WindowsPowerShell\\v1.0\\powershell.exe";
}

bool check_output_says_yes(std::string_view output) {
  // Decoding as UTF-8 with replacement never adds or removes ASCII letters, so the
  // raw bytes answer the same.
  return output.find("YES") != std::string_view::npos;
}

}  // namespace tv
