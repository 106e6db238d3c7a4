#pragma once
// The firewall commands: is there a rule that lets headsets reach us, and add one.
#include <chrono>
#include <cstdint>
#include <string>

#include "common/result.h"

namespace tv {

// How long the check's programs may take, and the elevated run behind the prompt
// (the user may take their time there).
inline constexpr std::chrono::seconds FIREWALL_CHECK_LIMIT{30};
inline constexpr std::chrono::seconds FIREWALL_RULE_LIMIT{600};

// True when an inbound rule lets the HTTP server be reached on `bound_port`, the
// port it holds (or no host firewall is active); every failure answers false,
// except a program that outlived its time limit, which is an error.
Result<bool> firewall_check(uint16_t bound_port);

// Adds an inbound allow rule for TCP `bound_port` behind the system's elevation
// prompt, then answers the check. Fails with "Permission was not granted." when
// the prompt is declined.
Result<bool> firewall_add(uint16_t bound_port);

inline constexpr const char* PERMISSION_NOT_GRANTED = "Permission was not granted.";

// The name of the rule we add (the ufw comment on Linux): the program's name,
// which the checks look for, and the port it opens.
inline std::string firewall_rule_name(uint16_t port) { return "Tessvane (TCP " + std::to_string(port) + ")"; }

}  // namespace tv
