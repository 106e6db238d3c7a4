#pragma once
// std::fopen for a path in the system's own form: wide and verbatim on
// Windows, where a narrow file name could not hold every name.
#include <cstdio>
#include <filesystem>
#include <string>

#include "common/path_text.h"

namespace tv::platform {

inline std::FILE* open_c_file(const std::filesystem::path& path, const char* mode) {
#ifdef _WIN32
  const std::string narrow(mode);
  const std::wstring wide_mode(narrow.begin(), narrow.end());
  return ::_wfopen(verbatim_path(path).c_str(), wide_mode.c_str());
#else
  return std::fopen(path.c_str(), mode);
#endif
}

}  // namespace tv::platform
