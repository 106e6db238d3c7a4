#pragma once
#include <filesystem>

#include "common/result.h"

namespace tv::platform {

// The path of this program's executable file. After the file was replaced on
// disk (a self-update) it still names that path, which now holds the new program.
Result<std::filesystem::path> running_executable();

}  // namespace tv::platform
