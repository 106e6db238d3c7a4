#pragma once
#include <string>

namespace tv::platform {

// The machine's host name as UTF-8 text, exactly as the system reports it
// (ill-formed parts replaced by U+FFFD); empty when the query fails.
std::string host_name();

}  // namespace tv::platform
