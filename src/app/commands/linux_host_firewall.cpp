// The firewall commands on Linux desktops: ufw or firewalld, whichever is active.
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/commands/firewall_commands.h"
#include "app/commands/host_firewall_rules.h"
#include "app/commands/process_run.h"
#include "common/environment.h"
#include "common/time_limit.h"

namespace tv {

namespace {

// Desktop users' PATH often lacks the sbin folders where ufw lives.
const std::vector<std::string> SYSTEM_DIRS = {"/usr/local/sbin", "/usr/sbin", "/sbin",
                                              "/usr/local/bin", "/usr/bin", "/bin"};

std::optional<std::string> find_tool(std::string_view name) {
  return find_program(name, environment_value("PATH").value_or(std::string()), SYSTEM_DIRS);
}

std::optional<std::string> read_text_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

struct Tools {
  std::optional<std::string> ufw;
  std::optional<std::string> firewall_cmd;
};

Tools find_tools() { return Tools{find_tool("ufw"), find_tool("firewall-cmd")}; }

// The program's own name, for the text of a run past its limit.
std::string tool_name(const std::string& program) { return program.substr(program.rfind('/') + 1); }

Result<HostFirewallFacts> gather_facts(const Tools& tools) {
  HostFirewallFacts facts;
  if (tools.ufw) {
    // `ufw status` needs root; other users learn only whether it is enabled.
    auto run = run_program(*tools.ufw, {"status"}, FIREWALL_CHECK_LIMIT);
    if (run && !run.value().in_time) return error(no_answer_text(tool_name(*tools.ufw), FIREWALL_CHECK_LIMIT));
    std::optional<bool> active;
    if (run && run.value().exit_code == 0) active = ufw_status_active(run.value().standard_output);
    if (active) {
      facts.ufw_active = *active;
      if (*active) facts.ufw_status = run.value().standard_output;
    } else if (auto conf = read_text_file("/etc/ufw/ufw.conf")) {
      facts.ufw_active = ufw_conf_enabled(*conf);
    }
  }
  if (tools.firewall_cmd) {
    const std::string name = tool_name(*tools.firewall_cmd);
    auto state = run_program(*tools.firewall_cmd, {"--state"}, FIREWALL_CHECK_LIMIT);
    if (state && !state.value().in_time) return error(no_answer_text(name, FIREWALL_CHECK_LIMIT));
    facts.firewalld_running = state && state.value().exit_code == 0;
    if (facts.firewalld_running) {
      auto zones = run_program(*tools.firewall_cmd, {"--list-all-zones"}, FIREWALL_CHECK_LIMIT);
      if (zones && !zones.value().in_time) return error(no_answer_text(name, FIREWALL_CHECK_LIMIT));
      if (zones && zones.value().exit_code == 0) facts.firewalld_zones = zones.value().standard_output;
    }
  }
  return facts;
}

// One elevated run; the user sees the desktop's authentication prompt.
Status run_elevated(const std::string& pkexec, const std::string& program, std::vector<std::string> args) {
  args.insert(args.begin(), program);
  auto run = run_program(pkexec, args, FIREWALL_RULE_LIMIT);
  if (!run) return error(run.error());
  if (!run.value().in_time) return error(no_answer_text(tool_name(pkexec), FIREWALL_RULE_LIMIT));
  if (run.value().exit_code != 0) return error(PERMISSION_NOT_GRANTED);
  return ok_status();
}

}  // namespace

Result<bool> firewall_check(uint16_t bound_port) {
  auto facts = gather_facts(find_tools());
  if (!facts) return error(facts.error());
  return decide_host_firewall(facts.value(), {bound_port}) == FirewallVerdict::open;
}

Result<bool> firewall_add(uint16_t bound_port) {
  const Tools tools = find_tools();
  auto gathered = gather_facts(tools);
  if (!gathered) return error(gathered.error());
  const HostFirewallFacts& before = gathered.value();
  if (!before.ufw_active && !before.firewalld_running) return true;  // nothing filters inbound traffic

  auto pkexec = find_tool("pkexec");
  if (!pkexec) return error("Cannot run pkexec: it is not installed.");
  // The port the server holds now, as on Windows.
  const std::string port_rule = std::to_string(bound_port) + "/tcp";
  if (before.ufw_active && tools.ufw) {
    Status added = run_elevated(*pkexec, *tools.ufw, {"allow", port_rule, "comment", firewall_rule_name(bound_port)});
    if (!added) return error(added.error());
  }
  if (before.firewalld_running && tools.firewall_cmd) {
    // The running firewall first, so the rule works now; then the saved configuration.
    // (A reload would throw away other runtime changes the administrator made.)
    Status now = run_elevated(*pkexec, *tools.firewall_cmd, {"--add-port=" + port_rule});
    if (!now) return error(now.error());
    Status saved = run_elevated(*pkexec, *tools.firewall_cmd, {"--permanent", "--add-port=" + port_rule});
    if (!saved) return error(saved.error());
  }

  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  auto after = gather_facts(tools);
  if (!after) return error(after.error());
  const FirewallVerdict verdict = decide_host_firewall(after.value(), {bound_port});
  // Without root the ufw rules cannot be read back; every active firewall has just
  // accepted our rule through the elevated run, which is the evidence then.
  if (verdict == FirewallVerdict::unknown) return true;
  return verdict == FirewallVerdict::open;
}

}  // namespace tv
