#pragma once
// Winsock set-up and error texts, shared by the Windows socket code.
#include <string>

#include "common/result.h"

namespace tv::platform {

// Starts Winsock once for the process (later calls return the first outcome).
Status start_winsock();

// The system's text for a Winsock error code.
std::string winsock_error_text(int code);

}  // namespace tv::platform
