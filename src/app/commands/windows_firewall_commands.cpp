// The firewall commands on Windows: Windows PowerShell asks Windows Firewall.
#include <chrono>
#include <thread>

#include "app/commands/firewall_commands.h"
#include "app/commands/firewall_scripts.h"
#include "common/time_limit.h"
#include "platform/windows/firewall_process.h"

namespace tv {

// A rule counts when it lets TCP connections to the port in use reach this program.
Result<bool> firewall_check(uint16_t bound_port) {
  const std::string script = firewall_check_script(platform::executable_path_text());
  std::string program;
  if (auto system_root = platform::environment_text("SystemRoot")) {
    program = check_powershell_program(system_root);
  } else {
    auto found = platform::find_on_search_path("powershell");
    if (!found) return false;
    program = found.value();
  }
  auto run = platform::run_hidden_capturing_output(program, {"-NoProfile", "-NonInteractive", "-Command", script},
                                                  FIREWALL_CHECK_LIMIT);
  if (!run) return false;
  if (!run->in_time) return error(no_answer_text("PowerShell", FIREWALL_CHECK_LIMIT));
  return check_output_allows(run->output, bound_port);
}

Result<bool> firewall_add(uint16_t bound_port) {
  auto program = platform::find_on_search_path("powershell");
  if (!program) return error(program.error());
  auto exit_code = platform::run_hidden_and_wait(
      program.value(), {"-NoProfile", "-WindowStyle", "Hidden", "-Command", firewall_rule_script(bound_port)},
      "PowerShell", FIREWALL_RULE_LIMIT);
  if (!exit_code) return error(exit_code.error());
  // Declining the elevation prompt makes Start-Process fail.
  if (exit_code.value() != 0) return error(PERMISSION_NOT_GRANTED);
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  return firewall_check(bound_port);
}

}  // namespace tv
