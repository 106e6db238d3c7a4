#pragma once
// The LAN address is looked up again while the program runs: a PC started
// before its network came up, or whose address changed, is found under the
// address it has now.
#include "state/app_state.h"

namespace tv {

// Looks the address up and stores it in lan_ip when it differs; true when it did.
bool refresh_lan_ip(AppState& state);

}  // namespace tv
