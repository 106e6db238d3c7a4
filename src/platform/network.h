#pragma once
#include <string>

namespace tv::platform {

// The first IPv4 address of the first interface (in the system's interface
// order) that carries a default route, as dotted-decimal text; "127.0.0.1"
// when there is none or anything fails.
std::string local_ipv4();

}  // namespace tv::platform

namespace tv {

inline std::string local_ipv4() { return platform::local_ipv4(); }

}  // namespace tv
