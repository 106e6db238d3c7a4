// count_videos against `find DIR -type f` on one generated tree of 50,000
// files in 5,000 folders. Both run warm (after one untimed pass); the best of
// several runs of each is compared.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/path_text.h"
#include "server/scan.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int TOP_FOLDERS = 50;
constexpr int SUB_FOLDERS = 99;  // 50 + 50 x 99 = 5,000 folders
constexpr int FILES_PER_FOLDER = 10;
constexpr int RUNS = 7;

constexpr char NAMES[FILES_PER_FOLDER][7] = {"a.mp4", "b.MKV", "c.avi", "d.mov", "e.webm",
                                             "f.ts",  "g.mp4", "h.srt", "i.txt", "j.jpg"};

void make_files(const fs::path& folder, uint64_t& expected_count) {
  fs::create_directory(folder);
  for (int i = 0; i < FILES_PER_FOLDER; ++i) {
    const int fd = open((folder / NAMES[i]).c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) std::exit(1);
    if (ftruncate(fd, 1000 + i) != 0) std::exit(1);
    close(fd);
    if (i < 7) ++expected_count;
  }
}

// 5,000 folders of 10 files each: 50 at the top, each holding 99 more.
uint64_t generate(const fs::path& root) {
  uint64_t videos = 0;
  fs::create_directories(root);
  for (int top = 0; top < TOP_FOLDERS; ++top) {
    const fs::path folder = root / tv::path_from_utf8("show" + std::to_string(top));
    make_files(folder, videos);
    for (int sub = 0; sub < SUB_FOLDERS; ++sub) make_files(folder / tv::path_from_utf8("season" + std::to_string(sub)), videos);
  }
  return videos;
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double time_find(const fs::path& root) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  std::string dir = tv::path_string(root);
  char find_name[] = "find";
  char type_flag[] = "-type";
  char type_f[] = "f";
  char* argv[] = {find_name, dir.data(), type_flag, type_f, nullptr};
  const auto start = Clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, "find", &actions, nullptr, argv, environ) != 0) std::exit(1);
  int status = 0;
  waitpid(pid, &status, 0);
  const double elapsed = seconds_since(start);
  posix_spawn_file_actions_destroy(&actions);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::exit(1);
  return elapsed;
}

}  // namespace

int main(int argc, char** argv) {
  const bool keep = argc > 1;
  const fs::path root = keep ? tv::path_from_utf8(argv[1]) : fs::temp_directory_path() / tv::path_from_utf8("tv-scan-bench-" + std::to_string(getpid()));
  const auto generating = Clock::now();
  const uint64_t expected = generate(root);
  std::printf("tree: %d folders, %d files, %llu videos (generated in %.2f s) at %s\n",
              TOP_FOLDERS * (1 + SUB_FOLDERS), TOP_FOLDERS * (1 + SUB_FOLDERS) * FILES_PER_FOLDER,
              static_cast<unsigned long long>(expected), seconds_since(generating), root.c_str());

  const tv::VideoCount warm = tv::count_videos(root);
  time_find(root);
  if (warm.count != expected) {
    std::fprintf(stderr, "count_videos found %u videos, expected %llu\n", warm.count,
                 static_cast<unsigned long long>(expected));
    return 1;
  }

  double best_scan = 1e9;
  double best_find = 1e9;
  for (int run = 0; run < RUNS; ++run) {
    const auto start = Clock::now();
    const tv::VideoCount counted = tv::count_videos(root);
    best_scan = std::min(best_scan, seconds_since(start));
    if (counted != warm) return 1;
    best_find = std::min(best_find, time_find(root));
  }
  std::printf("count_videos: %.1f ms   find -type f: %.1f ms   ratio: %.2fx (target <= 1.5x)\n", best_scan * 1000,
              best_find * 1000, best_scan / best_find);
  if (!keep) fs::remove_all(root);
  return 0;
}
