#include "platform/paths.h"

#include <pwd.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "common/environment.h"
#include "common/path_text.h"

namespace tv::platform {

namespace {

// Only an absolute value counts, as the XDG rules say.
std::optional<std::filesystem::path> absolute_env(const char* name) {
  const std::optional<std::string> value = environment_value(name);
  if (!value || !value->starts_with('/')) return std::nullopt;
  return path_from_utf8(*value);
}

std::optional<std::filesystem::path> home_from_passwd() {
  long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(hint > 0 ? static_cast<size_t>(hint) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
    return std::nullopt;
  if (entry.pw_dir == nullptr || entry.pw_dir[0] != '/') return std::nullopt;
  return path_from_utf8(entry.pw_dir);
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
