// Start at login through an XDG autostart entry named after the application.
#include "shell/autostart.h"
#include "shell/gtk/app_internal.h"

namespace tv::shell {

Result<bool> start_at_login_enabled(App& app) {
  auto entry = autostart_entry_path(app.context.config.identifier);
  if (!entry) return error(entry.error());
  return autostart_is_enabled(entry.value());
}

Status start_at_login_enable(App& app, const std::filesystem::path& exe) {
  const auto& config = app.context.config;
  auto entry = autostart_entry_path(config.identifier);
  if (!entry) return error(entry.error());
  return autostart_enable(entry.value(), config.product_name, exe);
}

Status start_at_login_disable(App& app) {
  auto entry = autostart_entry_path(app.context.config.identifier);
  if (!entry) return error(entry.error());
  return autostart_disable(entry.value());
}

}  // namespace tv::shell
