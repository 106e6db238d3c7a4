#include "shell/assets.h"

#include <zlib.h>

namespace tv::shell {

std::string asset_request_path(std::string_view uri_path) {
  if (auto cut = uri_path.find_first_of("?#"); cut != std::string_view::npos)
    uri_path = uri_path.substr(0, cut);
  if (uri_path.empty() || uri_path == "/") return "/index.html";
  if (uri_path.front() != '/') return "/" + std::string(uri_path);
  return std::string(uri_path);
}

std::string mime_type_for(std::string_view path) {
  const auto dot = path.rfind('.');
  const std::string_view ext = dot == std::string_view::npos ? "" : path.substr(dot + 1);
  // Module scripts are refused unless served as JavaScript.
  if (ext == "html") return "text/html";
  if (ext == "js" || ext == "mjs") return "text/javascript";
  if (ext == "css") return "text/css";
  if (ext == "json") return "application/json";
  if (ext == "svg") return "image/svg+xml";
  if (ext == "png") return "image/png";
  if (ext == "ico") return "image/x-icon";
  if (ext == "woff2") return "font/woff2";
  return "application/octet-stream";
}

std::optional<ServedAsset> lookup_asset(AssetTable table, std::string_view request_path) {
  for (const auto& asset : table) {
    if (request_path != asset.path) continue;
    std::string out(asset.size, '\0');
    uLongf out_len = static_cast<uLongf>(asset.size);
    if (uncompress(reinterpret_cast<Bytef*>(out.data()), &out_len, asset.data,
                   static_cast<uLong>(asset.compressed_size)) != Z_OK ||
        out_len != asset.size)
      return std::nullopt;
    return ServedAsset{std::move(out), mime_type_for(request_path)};
  }
  return std::nullopt;
}

}  // namespace tv::shell
