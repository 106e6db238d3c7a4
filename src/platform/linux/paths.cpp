#include "platform/paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace tv::platform {

namespace {

// Only an absolute value counts, as the XDG rules say.
std::optional<std::filesystem::path> absolute_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] != '/') return std::nullopt;
  return std::filesystem::path(value);
}

std::optional<std::filesystem::path> home_from_passwd() {
  long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(hint > 0 ? static_cast<size_t>(hint) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
    return std::nullopt;
  if (entry.pw_dir == nullptr || entry.pw_dir[0] != '/') return std::nullopt;
  return std::filesystem::path(entry.pw_dir);
}

}  // namespace

Result<std::filesystem::path> user_config_root() {
  if (auto xdg = absolute_env("XDG_CONFIG_HOME")) return *xdg;
  auto home = absolute_env("HOME");
  if (!home) home = home_from_passwd();
  if (!home) return error("The home folder of the current user cannot be found.");
  return *home / ".config";
}

}  // namespace tv::platform
