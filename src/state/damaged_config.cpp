#include "state/damaged_config.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>

#include "common/path_text.h"
#include "common/system_error_text.h"
#include "platform/file_copy.h"

namespace tv {

namespace fs = std::filesystem;

namespace {

// "20261217T094512Z"
std::string utc_stamp(std::chrono::system_clock::time_point now) {
  using namespace std::chrono;
  const auto day = floor<days>(now);
  const year_month_day date{day};
  const hh_mm_ss time{floor<seconds>(now - day)};
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d%02u%02uT%02d%02d%02dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  return stamp;
}

bool same_bytes(const fs::path& a, const fs::path& b) {
  std::ifstream in_a(a, std::ios::binary), in_b(b, std::ios::binary);
  if (!in_a || !in_b) return false;
  std::array<char, 1 << 16> chunk_a{}, chunk_b{};
  while (true) {
    in_a.read(chunk_a.data(), chunk_a.size());
    in_b.read(chunk_b.data(), chunk_b.size());
    if (in_a.gcount() != in_b.gcount() || in_a.bad() || in_b.bad()) return false;
    if (!std::equal(chunk_a.begin(), chunk_a.begin() + in_a.gcount(), chunk_b.begin())) return false;
    if (in_a.eof() || in_b.eof()) return in_a.eof() && in_b.eof();
  }
}

// A copy kept at an earlier start, before any save replaced the file.
std::optional<fs::path> earlier_copy(const fs::path& file, const fs::path& prefix) {
  std::error_code ec;
  const auto size = fs::file_size(file, ec);
  if (ec) return std::nullopt;
  const fs::path folder = file.parent_path().empty() ? fs::path(".") : file.parent_path();
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path name = it->path().filename();
    if (name.native().rfind(prefix.native(), 0) != 0 || !it->is_regular_file(ec)) continue;
    if (it->file_size(ec) == size && !ec && same_bytes(file, it->path())) return it->path();
  }
  return std::nullopt;
}

}  // namespace

ConfigFileText read_config_file(const fs::path& file, size_t max_bytes) {
  ConfigFileText text;
  std::error_code ec;
  const fs::file_status status = fs::status(file, ec);
  if (status.type() == fs::file_type::not_found) {
    text.missing = true;
    return text;
  }
  if (ec) {
    text.failure = "it cannot be read: " + error_code_text(ec);
    return text;
  }
  if (!fs::is_regular_file(status)) {
    text.failure = "it is not a regular file";
    return text;
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    text.failure = "it cannot be opened";
    return text;
  }
  std::string bytes;
  std::array<char, 1 << 16> chunk{};
  while (bytes.size() <= max_bytes) {
    in.read(chunk.data(), chunk.size());
    bytes.append(chunk.data(), static_cast<size_t>(in.gcount()));
    if (!in) break;
  }
  if (in.bad()) {
    text.failure = "it cannot be read";
    return text;
  }
  text.bytes = std::move(bytes);
  return text;
}

Result<fs::path> keep_damaged_copy(const fs::path& file, std::chrono::system_clock::time_point now) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return error("there is no file to copy");
  fs::path prefix = file.filename();
  prefix += ".damaged-";
  // An earlier start may have kept it moments ago: its bytes go to the disk
  // now, before any save replaces the file. One that cannot be flushed is
  // not counted on; a new copy is made.
  if (auto earlier = earlier_copy(file, prefix); earlier && platform::flush_to_disk(*earlier)) return *earlier;
  fs::path name = prefix;
  name += path_from_utf8(utc_stamp(now));
  for (int n = 1; n <= 100; ++n) {
    fs::path copy = file.parent_path() / name;
    if (n > 1) copy += path_from_utf8("-" + std::to_string(n));
    const Result<bool> made = platform::copy_to_new_file(file, copy);
    if (!made) return error(made.error());
    if (made.value()) return copy;
  }
  return error("every name for the copy is taken");
}

Result<fs::path> keep_damaged_copy(const fs::path& file) {
  return keep_damaged_copy(file, std::chrono::system_clock::now());
}

std::string damaged_config_notice(const fs::path& file, const std::string& why, const Result<fs::path>& copy) {
  std::string line = "settings file " + path_text(file) + " cannot be loaded: " + why;
  line += copy ? "; its content is kept in " + path_text(copy.value()) : "; no copy of it could be kept: " + copy.error();
  line += "; the default settings are used";
  return line;
}

}  // namespace tv
