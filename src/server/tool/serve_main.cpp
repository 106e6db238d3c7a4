// Runs the media server alone, for manual use and benchmarks:
//   tv_serve CONFIG_JSON
// serves the folders of that settings file until the process is killed.
#include <cstdio>
#include <filesystem>
#include <memory>

#include "common/path_text.h"
#include "state/app_state.h"
#include "state/config.h"
#include "server/http_server.h"

namespace {

int serve(const std::filesystem::path& config_path) {
  auto state = std::make_shared<tv::AppState>(config_path, tv::load_config(config_path), "127.0.0.1");
  tv::serve_http(state);
  return 1;  // only reached when no port could be bound
}

}  // namespace

#ifdef _WIN32
// The wide arguments: the narrow ones are in the ANSI code page.
int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tv_serve CONFIG_JSON\n");
    return 2;
  }
  return serve(std::filesystem::path(argv[1]));
}
#else
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s CONFIG_JSON\n", argv[0]);
    return 2;
  }
  return serve(tv::path_from_utf8(argv[1]));
}
#endif
