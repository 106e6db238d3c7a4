#include "shell/context.h"

namespace tv::shell {

Result<Context> make_context(std::string_view config_json, AssetTable assets, Icon icon) {
  auto config = parse_build_config(config_json);
  if (!config) return error(config.error());
  auto permissions = resolve_permissions(config.value().capabilities);
  if (!permissions) return error(permissions.error());
  if (icon.rgba.size() != static_cast<size_t>(icon.width) * static_cast<size_t>(icon.height) * 4)
    return error("the default window icon does not match its size");
  return Context{std::move(config).value(), std::move(permissions).value(), assets, icon};
}

}  // namespace tv::shell
