#include "server/media.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>

#include "common/path_text.h"
#include "common/unicode.h"
#include "platform/open_file.h"
#include "server/byte_range.h"
#include "server/file_name.h"
#include "server/percent_codec.h"
#include "server/scan.h"

namespace tv {

namespace {

constexpr std::string_view MEDIA_PREFIX = "/media/";

std::optional<std::string> enabled_folder_path(AppState& state, std::string_view id) {
  auto config = state.config.lock();
  for (const Folder& folder : config->folders)
    if (folder.enabled && folder.id == id) return folder.path;
  return std::nullopt;
}

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Only a plain relative path stays inside the folder: no root, share or drive
// prefix, and no NUL, which the system would take as the end of the path.
// On Windows no ":" either: no name holds one, and after a name it picks one
// of the file's alternate data streams (clip.mp4:Zone.Identifier).
bool is_contained_relative(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return false;
#ifdef _WIN32
  if (path.find(':') != std::string_view::npos) return false;
#endif
  if (!path.empty() && (path[0] == '/' || path[0] == '\\')) return false;
  if (path.size() >= 2 && is_ascii_letter(path[0]) && path[1] == ':') return false;
  return true;
}

}  // namespace

std::string_view media_type_for(std::string_view path) {
  const auto slash = path.find_last_of("/\\");
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto ext = lower_extension(name);
  if (!ext) return FALLBACK_MEDIA_TYPE;
  for (const auto& [extension, type] : MEDIA_TYPES)
    if (extension == *ext) return type;
  return FALLBACK_MEDIA_TYPE;
}

HttpResponse serve_media(std::string_view target, const std::vector<HttpHeader>& headers,
                         AppState& state) {
  const std::string_view rest = target.substr(std::min(target.size(), MEDIA_PREFIX.size()));
  const auto slash = rest.find('/');
  const std::string_view folder_id = rest.substr(0, slash);
  const std::string_view remainder =
      slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);

  std::string relative = percent_decode_path(remainder);
  // Refused before the folder lookup, also inside names, so no spelling of a parent step gets through.
  if (relative.find("..") != std::string::npos) return text_response(400, "Bad request");
  // No file name is anything but text; the bytes never reach a path conversion.
  if (!is_valid_utf8(relative)) return text_response(404, "Not found");

  const auto folder_path = enabled_folder_path(state, folder_id);
  if (!folder_path) return text_response(404, "Not found");
  // An empty folder path would turn the remainder into a path from the root.
  if (!is_absolute_folder_path(*folder_path)) return text_response(404, "Not found");
  if (!is_contained_relative(relative)) return text_response(404, "Not found");

  // Both slash and backslash separate components; the path is joined with
  // the system's own separator, the only one a verbatim folder path (\\?\D:\Videos) has.
  std::replace(relative.begin(), relative.end(), '\\', '/');
  std::filesystem::path path = path_from_utf8(*folder_path) / path_from_utf8(relative);
  path.make_preferred();

  // Only regular files are served.
  const platform::ReadableFile opened = platform::open_for_reading(path);
  UniqueFd fd(opened.fd);
  if (!fd) return text_response(404, "Not found");
  if (!opened.regular) return text_response(404, "Not found");
  const uint64_t size = opened.size;

  HttpResponse response;
  response.headers.push_back(make_header("Content-Type", media_type_for(relative)));
  response.headers.push_back(make_header("Accept-Ranges", "bytes"));

  std::optional<ByteRange> range;
  if (size > 0) {
    if (const HttpHeader* header = first_header(headers, "Range"))
      range = parse_range(header->value, size);
  }
  if (range) {
    response.status = 206;
    response.headers.push_back(make_header(
        "Content-Range", "bytes " + std::to_string(range->start) + "-" + std::to_string(range->end) +
                             "/" + std::to_string(size)));
    response.file = FileBody{std::move(fd), range->start, range->length()};
  } else {
    response.status = 200;
    response.file = FileBody{std::move(fd), 0, size};
  }
  return response;
}

}  // namespace tv
