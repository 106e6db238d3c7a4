#pragma once
// HTTPS GETs for the updater: certificates verified, redirects followed (to
// https only), status 400 and above a failure.
#include <cstddef>
#include <filesystem>
#include <string>

#include "common/result.h"

namespace tv {

// The whole body, refused when it grows beyond `max_bytes`.
Result<std::string> https_get_text(const std::string& url, const std::string& ca_bundle,
                                   std::size_t max_bytes);

// Streams the body into `file` (created or truncated).
Status https_get_file(const std::string& url, const std::string& ca_bundle,
                      const std::filesystem::path& file);

}  // namespace tv
