#pragma once
// A real media server on loopback with a temporary folder tree.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "state/app_state.h"
#include "server/http_server.h"

namespace tv::test {

class TempDir {
 public:
  TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

// Writes `bytes` to `file`, creating its parent directories.
void write_file(const std::filesystem::path& file, std::string_view bytes);

// `size` pseudo-random bytes, the same for the same seed.
std::string pattern_bytes(size_t size, uint32_t seed = 1);

Folder make_folder(std::string id, std::string path, std::string name, bool enabled = true);

struct LiveServer {
  explicit LiveServer(Config config, std::chrono::milliseconds head_deadline = HEAD_DEADLINE,
                      uint64_t held_answer_bytes = HELD_ANSWER_BYTES);
  AppStatePtr state;
  std::vector<std::string> lines;  // what the server logged
  HttpServerHandle server;
  uint16_t port = 0;
  std::string url(std::string_view target) const;
};

}  // namespace tv::test
