#include "state/app_folder.h"

#include "state/identity.h"
#include "platform/paths.h"

namespace tv {

Result<std::filesystem::path> resolve_app_folder() {
  auto root = platform::user_config_root();
  if (!root) return Error{root.error()};
  return root.value() / APP_IDENTIFIER;
}

}  // namespace tv
