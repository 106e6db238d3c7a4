#pragma once
// The firewall commands: is there a rule that lets headsets reach us, and add one.
#include <cstdint>

#include "common/result.h"

namespace tv {

// True when an inbound rule lets the HTTP server be reached (or no host firewall is
// active); every failure answers false. `bound_port` is the port the server holds.
bool firewall_check(uint16_t bound_port);

// Adds the inbound allow rule for TCP 8080 behind the system's elevation prompt, then
// answers the check. Fails with "Permission was not granted." when the prompt is declined.
Result<bool> firewall_add(uint16_t bound_port);

inline constexpr const char* PERMISSION_NOT_GRANTED = "Permission was not granted.";

}  // namespace tv
