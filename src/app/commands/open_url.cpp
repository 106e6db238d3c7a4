#include "app/commands/open_url.h"

#include <string>

#include "platform/open_link.h"

namespace tv {

bool is_allowed_link(std::string_view url) {
  return url.starts_with("http://") || url.starts_with("https://");
}

Status open_url(std::string_view url) {
  if (!is_allowed_link(url)) return error(ONLY_HTTP_LINKS);
  return platform::open_with_default_handler(std::string(url));
}

}  // namespace tv
