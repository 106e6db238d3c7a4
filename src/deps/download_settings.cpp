// The build-time download settings, alone in this file so that a test build
// can link its own definition instead.
#include "convert/tool_paths.h"
#include "deps/download_deps.h"
#include "deps/download_settings_values.h"

namespace tv {

DownloadSettings default_download_settings() {
  DownloadSettings s;
  s.host = TV_DOWNLOAD_HOST;
  s.ffmpeg_sha256 = TV_DOWNLOAD_FFMPEG_SHA256;
  s.model_path = TV_DOWNLOAD_MODEL_PATH;
  s.ffmpeg_path = std::string(TV_DOWNLOAD_FFMPEG_DIR) + FFMPEG_FILE_NAME;
  return s;
}

}  // namespace tv
