#include "platform/open_link.h"

#include <gio/gio.h>

namespace tv::platform {

Status open_with_default_handler(const std::string& url) {
  GError* failure = nullptr;
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &failure)) {
    std::string text = failure && failure->message ? failure->message : "The link could not be opened.";
    if (failure) g_error_free(failure);
    return error(text);
  }
  return ok_status();
}

}  // namespace tv::platform
