/*
 * Combines the embedded configuration, asset table and 16x16 icon into the shell's context.
 */
#include "config/embedded.h"

namespace tv::config {

Result<shell::Context> generate_context() {
  return shell::make_context(build_config_json(), embedded_assets(),
                             shell::Icon{16, 16, default_window_icon_rgba()});
}

}  // namespace tv::config
