#pragma once
// The web UI's files compiled into the executable, each stored zlib-compressed
// and inflated when the web view asks for it.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tv::shell {

struct EmbeddedAsset {
  const char* path;  // request path, "/index.html"
  const unsigned char* data;
  std::size_t compressed_size;
  std::size_t size;
};

using AssetTable = std::span<const EmbeddedAsset>;

struct ServedAsset {
  std::string bytes;
  std::string mime_type;
};

// The request path of a URI path: "" and "/" mean the page; a query or
// fragment is dropped.
std::string asset_request_path(std::string_view uri_path);

std::string mime_type_for(std::string_view path);

// nullopt when the path is not in the table (or its data is corrupt).
std::optional<ServedAsset> lookup_asset(AssetTable table, std::string_view request_path);

}  // namespace tv::shell
