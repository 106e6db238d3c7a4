#include "shell/build_config.h"

#include <nlohmann/json.hpp>

namespace tv::shell {
namespace {

using nlohmann::json;

template <class T>
void read_opt(const json& object, const char* key, T& out) {
  if (auto it = object.find(key); it != object.end() && !it->is_null()) out = it->get<T>();
}

WindowConfig parse_window(const json& j) {
  WindowConfig w;
  read_opt(j, "label", w.label);
  read_opt(j, "url", w.url);
  read_opt(j, "title", w.title);
  read_opt(j, "width", w.width);
  read_opt(j, "height", w.height);
  read_opt(j, "center", w.center);
  read_opt(j, "resizable", w.resizable);
  read_opt(j, "decorations", w.decorations);
  read_opt(j, "transparent", w.transparent);
  read_opt(j, "visible", w.visible);
  read_opt(j, "focus", w.focus);
  read_opt(j, "dragDropEnabled", w.drag_drop_enabled);
  return w;
}

}  // namespace

Result<BuildConfig> parse_build_config(std::string_view json_text) {
  try {
    const json j = json::parse(json_text);
    BuildConfig c;
    c.product_name = j.at("productName").get<std::string>();
    c.version = j.at("version").get<std::string>();
    c.identifier = j.at("identifier").get<std::string>();
    if (auto p = j.find("package"); p != j.end()) {
      read_opt(*p, "name", c.package_name);
      read_opt(*p, "description", c.package_description);
      read_opt(*p, "author", c.package_author);
    }
    for (const auto& w : j.value("windows", json::array())) c.windows.push_back(parse_window(w));
    if (auto u = j.find("updater"); u != j.end()) {
      read_opt(*u, "endpoints", c.updater.endpoints);
      read_opt(*u, "pubkey", c.updater.pubkey);
    }
    for (const auto& cap : j.value("capabilities", json::array())) {
      Capability k;
      read_opt(cap, "windows", k.windows);
      read_opt(cap, "local", k.local);
      read_opt(cap, "permissions", k.permissions);
      c.capabilities.push_back(std::move(k));
    }
    return c;
  } catch (const std::exception& e) {
    return error(std::string("invalid build configuration: ") + e.what());
  }
}

}  // namespace tv::shell
