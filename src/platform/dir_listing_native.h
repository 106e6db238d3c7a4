#pragma once
// The system's own listing behind list_directory, entries in the order it yields them.
#include "platform/dir_listing.h"

namespace tv::platform {

bool list_directory_as_listed(const std::filesystem::path& dir,
                              const std::function<bool(std::string_view)>& wants_size,
                              const std::function<void(const DirEntry&)>& visit);

}  // namespace tv::platform
