// Request handling over a real folder tree: whatever the target and headers,
// a file answer is an open regular file inside the folder the target names,
// and the bytes to send lie within that file.
// Input: the request target up to the first line feed, then one header per
// line ("Name: value"; a line without a colon is a Range value).
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "state/app_state.h"
#include "fuzz_check.h"
#include "server/request_handler.h"

namespace fs = std::filesystem;

namespace {

struct Share {
  std::string id;
  fs::path path;  // canonical
  bool enabled;
};

struct World {
  fs::path root;
  std::vector<Share> shares;
  std::unique_ptr<tv::AppState> state;
  tv::CatalogueBuilds builds;
};

World* world = nullptr;

void write_file(const fs::path& file, size_t bytes) {
  std::ofstream out(file, std::ios::binary);
  out << std::string(bytes, 'v');
}

// The tree: a shared folder with nested, oddly named, empty, non-regular and
// linked entries; a second shared folder inside it; a disabled folder whose
// name extends the first one's; and a file beside them that no answer may reach.
void build_world() {
  std::string pattern = (fs::temp_directory_path() / "tv-fuzz-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  world = new World;
  world->root = fs::canonical(pattern);
  const fs::path share = world->root / "share";
  const fs::path other = world->root / "share-other";
  fs::create_directories(share / "sub" / "deeper");
  fs::create_directories(share / "dir.mp4");
  fs::create_directories(other);
  write_file(share / "a.mp4", 1000);
  write_file(share / "empty.mp4", 0);
  write_file(share / "sub" / "b.mkv", 300);
  write_file(share / "sub" / "deeper" / "c.webm", 10);
  write_file(share / "\xC3\xA9 \xC3\xBC.mp4", 20);
  write_file(share / "100% x.mp4", 7);
  write_file(share / "back\\slash.mp4", 5);
  write_file(other / "x.mp4", 50);
  write_file(world->root / "secret.mp4", 64);
  write_file(world->root / "config.json", 2);
  fs::create_symlink("a.mp4", share / "inner-link.mp4");
  fs::create_directory_symlink("sub", share / "sub-link");
  if (mkfifo((share / "fifo.mp4").c_str(), 0600) != 0) std::abort();

  // f4 and f5 name folders by an empty and a relative path: neither may serve
  // anything, even with the working folder set so that "share" would resolve.
  world->shares = {{"f1", share, true},         {"f2", other, false}, {"f3", share / "sub", true},
                   {"f4", fs::path(), true},    {"f5", "share", true}};
  fs::current_path(world->root);
  tv::Config config;
  config.device_name = "Fuzz";
  for (const Share& s : world->shares) config.folders.push_back({s.id, s.path.string(), s.id, s.enabled, 0, 0});
  world->state = std::make_unique<tv::AppState>(world->root / "config.json", config, "127.0.0.1");
}

void remove_world() {
  std::error_code ignored;
  if (world != nullptr) fs::remove_all(world->root, ignored);
}

// The enabled folder a /media/ target names, if any.
const Share* named_share(std::string_view target) {
  constexpr std::string_view PREFIX = "/media/";
  if (!target.starts_with(PREFIX)) return nullptr;
  std::string_view rest = target.substr(PREFIX.size());
  const std::string_view id = rest.substr(0, rest.find('/'));
  for (const Share& s : world->shares)
    if (s.enabled && s.id == id) return &s;
  return nullptr;
}

bool inside(const fs::path& file, const fs::path& folder) {
  if (!folder.is_absolute()) return false;
  const std::string f = file.string();
  const std::string prefix = folder.string() + "/";
  return f.size() > prefix.size() && f.compare(0, prefix.size(), prefix) == 0;
}

const tv::HttpHeader* find_header(const tv::HttpResponse& r, std::string_view name) {
  for (const auto& h : r.headers)
    if (h.name == name) return &h;
  return nullptr;
}

void check_file_answer(const tv::HttpRequest& request, const tv::HttpResponse& response) {
  const tv::FileBody& body = *response.file;
  FUZZ_CHECK(body.fd);
  FUZZ_CHECK(response.status == 200 || response.status == 206);

  // Where the open descriptor really points; the tree has no link leading out.
  std::error_code ec;
  const fs::path opened = fs::read_symlink("/proc/self/fd/" + std::to_string(body.fd.get()), ec);
  FUZZ_CHECK(!ec);
  const Share* share = named_share(request.target);
  FUZZ_CHECK(share != nullptr);
  if (!inside(opened, share->path)) {
    std::fprintf(stderr, "target %s opened %s outside %s\n", request.target.c_str(), opened.c_str(),
                 share->path.c_str());
    std::abort();
  }

  struct stat info {};
  FUZZ_CHECK(fstat(body.fd.get(), &info) == 0);
  FUZZ_CHECK(S_ISREG(info.st_mode));
  const auto size = static_cast<uint64_t>(info.st_size);
  FUZZ_CHECK(body.offset <= size && body.length <= size - body.offset);

  const tv::HttpHeader* content_range = find_header(response, "Content-Range");
  if (response.status == 200) {
    FUZZ_CHECK(body.offset == 0 && body.length == size);
    FUZZ_CHECK(content_range == nullptr);
  } else {
    FUZZ_CHECK(body.length > 0);
    FUZZ_CHECK(content_range != nullptr);
    FUZZ_CHECK(content_range->value == "bytes " + std::to_string(body.offset) + "-" +
                                           std::to_string(body.offset + body.length - 1) + "/" +
                                           std::to_string(size));
  }
}

tv::HttpRequest request_from(std::string_view input) {
  tv::HttpRequest request;
  request.client_ip = "127.0.0.1";
  size_t end = input.find('\n');
  request.target = std::string(input.substr(0, end));
  while (end != std::string_view::npos) {
    const size_t start = end + 1;
    end = input.find('\n', start);
    const std::string_view line = input.substr(start, end == std::string_view::npos ? end : end - start);
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
      request.headers.push_back({"Range", std::string(line)});
    } else {
      std::string_view value = line.substr(colon + 1);
      if (value.starts_with(' ')) value.remove_prefix(1);
      request.headers.push_back({std::string(line.substr(0, colon)), std::string(value)});
    }
  }
  return request;
}

// The lowest free descriptor number: it moves when an answer leaks one.
int lowest_free_fd() {
  const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  FUZZ_CHECK(fd >= 0);
  ::close(fd);
  return fd;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  build_world();
  std::atexit(remove_world);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const tv::HttpRequest request = request_from(std::string_view(reinterpret_cast<const char*>(data), size));
  const int free_before = lowest_free_fd();
  {
    const tv::HttpResponse response = tv::handle_request(request, *world->state, world->builds);
    FUZZ_CHECK(response.status >= 200 && response.status <= 599);
    if (response.file) check_file_answer(request, response);
  }
  FUZZ_CHECK(lowest_free_fd() == free_before);
  return 0;
}
