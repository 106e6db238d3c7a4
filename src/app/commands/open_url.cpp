#include "app/commands/open_url.h"

#include <gio/gio.h>

#include <string>

namespace tv {

bool is_allowed_link(std::string_view url) {
  return url.starts_with("http://") || url.starts_with("https://");
}

Status open_url(std::string_view url) {
  if (!is_allowed_link(url)) return error(ONLY_HTTP_LINKS);
  const std::string link(url);
  GError* failure = nullptr;
  // GIO passes the link to the registered handler as one argument (ShellExecute on Windows).
  if (!g_app_info_launch_default_for_uri(link.c_str(), nullptr, &failure)) {
    std::string text = failure && failure->message ? failure->message : "The link could not be opened.";
    if (failure) g_error_free(failure);
    return error(text);
  }
  return ok_status();
}

}  // namespace tv
