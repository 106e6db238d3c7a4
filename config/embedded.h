#pragma once
// What the build compiles into the executable: the configuration text, the
// built web UI and the default window icon.
#include <span>
#include <string_view>

#include "common/result.h"
#include "shell/assets.h"
#include "shell/context.h"

namespace tv::config {

std::string_view build_config_json();
shell::AssetTable embedded_assets();
std::span<const unsigned char> default_window_icon_rgba();  // 16 x 16 RGBA

// The shell's context from all of the above.
Result<shell::Context> generate_context();

}  // namespace tv::config
