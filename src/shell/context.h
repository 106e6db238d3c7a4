#pragma once
// Everything the shell needs before its event loop runs, built once from the
// build-time configuration and never changed.
#include <span>
#include <string_view>

#include "common/result.h"
#include "shell/assets.h"
#include "shell/build_config.h"
#include "shell/permissions.h"

namespace tv::shell {

struct Icon {
  int width = 0;
  int height = 0;
  std::span<const unsigned char> rgba;  // width * height * 4 bytes
};

struct Context {
  BuildConfig config;
  PermissionSet permissions;
  AssetTable assets;
  Icon default_window_icon;
};

Result<Context> make_context(std::string_view config_json, AssetTable assets, Icon icon);

}  // namespace tv::shell
