#pragma once
// Opening an http(s) link from the page in the desktop's default browser.
#include <string_view>

#include "common/result.h"

namespace tv {

inline constexpr const char* ONLY_HTTP_LINKS = "only http(s) links are allowed";

// "http://" or "https://" at the start, compared byte for byte (letter case counts).
bool is_allowed_link(std::string_view url);

// Refuses any other link; hands an allowed one as data to the default handler,
// without waiting for it and never through a command interpreter.
Status open_url(std::string_view url);

}  // namespace tv
