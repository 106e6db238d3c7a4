// Times the catalogue answers in-process (no HTTP) over a folder:
//   catalogue_walk FOLDER [RUNS]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "common/path_text.h"
#include "state/app_state.h"
#include "server/catalogue.h"
#include "server/scan.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FOLDER [RUNS]\n", argv[0]);
    return 2;
  }
  const int runs = argc > 2 ? std::atoi(argv[2]) : 10;
  tv::Config config;
  config.device_name = "Bench";
  tv::Folder folder;
  folder.id = "f1";
  folder.path = argv[1];
  folder.name = "Bench";
  folder.video_count = tv::count_videos(tv::path_from_utf8(folder.path)).count;  // as the settings hold it
  config.folders.push_back(folder);
  tv::AppState state(tv::path_from_utf8("unused"), config, "127.0.0.1");
  for (const char* which : {"libraries", "tree"}) {
    const bool tree = which[0] == 't';
    size_t bytes = (tree ? tv::api_tree(state) : tv::api_libraries(state)).size();  // warm-up
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < runs; ++i) bytes = (tree ? tv::api_tree(state) : tv::api_libraries(state)).size();
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / runs;
    std::printf("%s: %.1f ms (%zu bytes)\n", which, ms, bytes);
  }
  return 0;
}
