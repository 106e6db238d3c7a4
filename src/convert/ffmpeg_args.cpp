#include "convert/ffmpeg_args.h"

#include "common/path_text.h"

namespace tv {
namespace {

// FFmpeg opens a file name through its own UTF-8 to UTF-16 conversion, which
// leaves the verbatim form as it is: Windows then reads every name as the
// user wrote it (a trailing dot or space, "con.mp4", more than 260 characters).
std::string file_argument(const std::string& name) { return path_string(verbatim_path(path_from_utf8(name))); }

}  // namespace

std::vector<std::string> probe_args(const std::string& input) { return {"-hide_banner", "-i", file_argument(input)}; }

std::vector<std::string> decode_args(const std::string& input, std::optional<uint64_t> seconds) {
  std::vector<std::string> a{"-v", "error"};
  if (seconds) {
    a.push_back("-t");
    a.push_back(std::to_string(*seconds));
  }
  a.insert(a.end(), {"-i", file_argument(input), "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
  return a;
}

std::vector<std::string> encode_args(uint64_t width, uint64_t height, const std::string& rate,
                                     const std::string& input, const std::string& output) {
  return {"-y",       "-v",      "error",  "-f",      "rawvideo",
          "-pix_fmt", "rgb24",   "-s",     std::to_string(2 * width) + "x" + std::to_string(height),
          "-r",       rate,      "-i",     "-",       "-i",
          file_argument(input), "-map",    "0:v",    "-map",    "1:a?",
          "-c:v",     "libx264", "-preset", "medium", "-crf",
          "18",       "-pix_fmt", "yuv420p", "-c:a",  "aac",
          "-ac",      "2",       "-b:a",   "256k",    "-shortest",
          file_argument(output)};
}

}  // namespace tv
