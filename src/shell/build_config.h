#pragma once
// The application's build-time configuration: identity, the one window, the
// updater settings and the permission grant. Parsed once from the JSON text
// compiled into the executable; immutable afterwards.
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace tv::shell {

struct WindowConfig {
  std::string label = "main";
  std::string url = "index.html";
  std::string title;
  double width = 800.0;
  double height = 600.0;
  bool center = false;
  bool resizable = true;
  bool decorations = true;
  bool transparent = false;
  bool visible = true;
  bool focus = true;
  bool drag_drop_enabled = true;
};

struct UpdaterConfig {
  std::vector<std::string> endpoints;
  std::string pubkey;  // Base64 of a minisign public key file
};

struct Capability {
  std::vector<std::string> windows;
  bool local = true;
  std::vector<std::string> permissions;
};

struct BuildConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string package_name;
  std::string package_description;
  std::string package_author;
  std::vector<WindowConfig> windows;
  UpdaterConfig updater;
  std::vector<Capability> capabilities;
};

Result<BuildConfig> parse_build_config(std::string_view json_text);

}  // namespace tv::shell
