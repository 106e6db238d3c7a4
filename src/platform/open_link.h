#pragma once
// Handing a link to the desktop's default handler.
#include <string>

#include "common/result.h"

namespace tv::platform {

// Passes `url` as data (one argument, never through a command interpreter) to
// the handler registered for its scheme, without waiting for it. The error is
// the system's text.
Status open_with_default_handler(const std::string& url);

}  // namespace tv::platform
