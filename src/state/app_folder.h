#pragma once
#include <filesystem>

#include "common/result.h"

namespace tv {

// The per-user application folder: the platform's per-user config root joined
// with the application identifier. It is not created here.
Result<std::filesystem::path> resolve_app_folder();

}  // namespace tv
