// The build-time update settings, alone in this file so that a test build can
// link its own definition instead.
#include "shell/updater/updater.h"
#include "updater/updater_settings_values.h"

namespace tv {

UpdaterConfig default_updater_config() {
  UpdaterConfig config;
  config.endpoint = TV_UPDATE_ENDPOINT;
  config.pubkey = TV_UPDATE_PUBKEY;
  config.current_version = TV_APP_VERSION;
  config.platform = updater_platform_key();
#ifdef _WIN32
  config.install_entry = TV_INSTALL_ENTRY;
#endif
  return config;
}

}  // namespace tv
