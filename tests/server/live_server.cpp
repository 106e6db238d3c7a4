/*
 * Test fixtures for the server tests. TempDir creates a directory with a unique name and removes
 * it with its contents on destruction. The file helpers write exact bytes or deterministic
 * pseudo-random bytes. LiveServer starts the HTTP server on its own AppState, collecting every
 * logged line and recording the chosen port.
 */
#include "live_server.h"

#include <stdlib.h>

#include <fstream>
#include <random>

namespace tv::test {

TempDir::TempDir() {
#ifdef _WIN32
  std::random_device random;
  // Each try uses a fresh random name, and create_directory fails on a name that already exists;
  // after 100 failures path_ stays empty.
  for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
    const auto candidate = std::filesystem::temp_directory_path() / ("tv-server-" + std::to_string(random()));
    std::error_code ec;
    if (std::filesystem::create_directory(candidate, ec)) path_ = candidate;
  }
#else
  std::string pattern = (std::filesystem::temp_directory_path() / "tv-server-XXXXXX").string();
  // mkdtemp rewrites the XXXXXX in place, so on success pattern holds the created name; on failure
  // path_ stays empty.
  if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
#endif
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Errors are ignored so the destructor never throws.
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

void write_file(const std::filesystem::path& file, std::string_view bytes) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string pattern_bytes(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  // The same seed always gives the same sequence, so a test can rebuild the expected bytes.
  for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
  return bytes;
}

Folder make_folder(std::string id, std::string path, std::string name, bool enabled) {
  Folder folder;
  folder.id = std::move(id);
  folder.path = std::move(path);
  folder.name = std::move(name);
  folder.enabled = enabled;
  return folder;
}

LiveServer::LiveServer(Config config, std::chrono::milliseconds head_deadline, uint64_t held_answer_bytes)
    : state(std::make_shared<AppState>("unused-config.json", std::move(config), "127.0.0.1")) {
  // The logger writes into lines through this, so the object must keep its address while the
  // server runs.
  server = start_http_server(state, [this](std::string_view line) { lines.emplace_back(line); }, head_deadline,
                             held_answer_bytes);
  // When the server fails to start, port stays 0.
  if (server) port = server_port(*server);
}

std::string LiveServer::url(std::string_view target) const {
  return "http://127.0.0.1:" + std::to_string(port) + std::string(target);
}

}  // namespace tv::test
