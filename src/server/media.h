#pragma once
// Streaming of shared video files, whole or as one byte range.
#include <array>
#include <string_view>
#include <utility>
#include <vector>

#include "state/app_state.h"
#include "server/http_response.h"

namespace tv {

// Content-Type by lower-cased extension; anything else is application/octet-stream.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 11> MEDIA_TYPES = {{
    {"mp4", "video/mp4"},
    {"m4v", "video/mp4"},
    {"mkv", "video/x-matroska"},
    {"webm", "video/webm"},
    {"mov", "video/quicktime"},
    {"avi", "video/x-msvideo"},
    {"wmv", "video/x-ms-wmv"},
    {"flv", "video/x-flv"},
    {"ts", "video/mp2t"},
    {"mpg", "video/mpeg"},
    {"mpeg", "video/mpeg"},
}};
inline constexpr std::string_view FALLBACK_MEDIA_TYPE = "application/octet-stream";

// The Content-Type for a file name (its last path component is looked at).
std::string_view media_type_for(std::string_view path);

// Answers a target that begins with "/media/": "/media/" + folder id + "/" + path in the folder.
HttpResponse serve_media(std::string_view target, const std::vector<HttpHeader>& headers,
                         AppState& state);

}  // namespace tv
