#pragma once
// SHA-256 of a file's bytes, as lower-case hex.
#include <filesystem>
#include <string>

#include "common/result.h"

namespace tv {

Result<std::string> sha256_file_hex(const std::filesystem::path& file);

}  // namespace tv
