#pragma once
#include <filesystem>

#include "common/result.h"

namespace tv::platform {

// The folder where per-user application data lives: on Linux the XDG config
// folder ($XDG_CONFIG_HOME when absolute, else $HOME/.config); on Windows the
// roaming application-data known folder. Not created here.
Result<std::filesystem::path> user_config_root();

}  // namespace tv::platform
