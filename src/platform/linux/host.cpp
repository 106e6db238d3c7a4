/*
 * Takes the host name from uname's node name, cut at its terminator or the field's end, as valid
 * UTF-8.
 */
#include "platform/host.h"

#include <sys/utsname.h>

#include <cstring>

#include "common/unicode.h"

namespace tv::platform {

std::string host_name() {
  utsname names{};
  if (uname(&names) != 0) return {};
  const size_t length = strnlen(names.nodename, sizeof names.nodename);
  return to_valid_utf8(std::string_view(names.nodename, length));
}

}  // namespace tv::platform
