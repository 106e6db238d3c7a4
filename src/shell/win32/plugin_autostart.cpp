// Start at login through a value in the current user's Run key, named after
// the application.
#include "common/windows/wide_text.h"
#include "shell/win32/app_internal.h"
#include "shell/win32/run_key.h"

namespace tv::shell {
namespace {

std::wstring value_name(const App& app) { return utf8_to_wide(app.context.config.product_name); }

}  // namespace

Result<bool> start_at_login_enabled(App& app) { return run_value_present(value_name(app)); }

Status start_at_login_enable(App& app, const std::filesystem::path& exe) {
  return run_value_set(value_name(app), exe);
}

Status start_at_login_disable(App& app) { return run_value_remove(value_name(app)); }

}  // namespace tv::shell
