#pragma once
// Which core and plug-in commands ("plugin:<module>|<command>") a window may
// call. The shell defines its permission lists; the application grants some
// of them to windows in its build-time configuration.
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "common/result.h"
#include "shell/build_config.h"

namespace tv::shell {

struct PermissionEntry {
  std::string command;  // full name, "plugin:window|minimize"
  std::string window;   // label
  bool local = true;    // granted to local (embedded) content only
  bool operator<(const PermissionEntry& o) const {
    return std::tie(command, window, local) < std::tie(o.command, o.window, o.local);
  }
};

struct PermissionSet {
  std::set<PermissionEntry> entries;  // duplicates of the grant collapse here

  bool allows(std::string_view command, std::string_view window, bool local_content) const;
  // The distinct allowed command names, sorted.
  std::vector<std::string> commands() const;
};

// The commands one permission name stands for ("core:default",
// "dialog:default", "core:window:allow-show", ...); an error for a name the
// shell does not define.
Result<std::vector<std::string>> commands_of_permission(std::string_view permission);

Result<PermissionSet> resolve_permissions(const std::vector<Capability>& capabilities);

}  // namespace tv::shell
