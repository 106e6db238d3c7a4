#include "state/damaged_config.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <string_view>
#include <vector>

#include "common/path_text.h"
#include "platform/c_file.h"
#include "platform/dir_listing.h"
#include "platform/file_copy.h"
#include "platform/file_read.h"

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
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> in_a(platform::open_c_file(a, "rb"), &std::fclose);
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> in_b(platform::open_c_file(b, "rb"), &std::fclose);
  if (!in_a || !in_b) return false;
  std::array<char, 1 << 16> chunk_a{}, chunk_b{};
  while (true) {
    const size_t got_a = std::fread(chunk_a.data(), 1, chunk_a.size(), in_a.get());
    const size_t got_b = std::fread(chunk_b.data(), 1, chunk_b.size(), in_b.get());
    if (got_a != got_b || std::ferror(in_a.get()) || std::ferror(in_b.get())) return false;
    if (!std::equal(chunk_a.begin(), chunk_a.begin() + got_a, chunk_b.begin())) return false;
    if (got_a < chunk_a.size()) return std::feof(in_a.get()) && std::feof(in_b.get());
  }
}

// A copy kept at an earlier start, before any save replaced the file.
std::optional<fs::path> earlier_copy(const fs::path& file, const fs::path& prefix) {
  const platform::FileStatus status = platform::file_status(file);
  if (status.kind != platform::FileStatus::Kind::regular) return std::nullopt;
  const fs::path folder = file.parent_path().empty() ? fs::path(".") : file.parent_path();
  const auto named_as_copy = [&](std::basic_string_view<fs::path::value_type> name) {
    return name.starts_with(prefix.native());
  };
  const std::string prefix_text = path_string(prefix);
  std::vector<fs::path> same_size;
  platform::list_directory(
      folder, [&](std::string_view name) { return name.starts_with(prefix_text); },
      [&](const platform::DirEntry& entry) {
        if (entry.is_directory || !named_as_copy(entry.native_name)) return;
        // A link's size in the listing is its own: the query below follows it.
        if (entry.is_link || entry.size == status.size) same_size.push_back(folder / fs::path(entry.native_name));
      });
  for (const fs::path& copy : same_size) {
    const platform::FileStatus kept = platform::file_status(copy);
    if (kept.kind == platform::FileStatus::Kind::regular && kept.size == status.size && same_bytes(file, copy))
      return copy;
  }
  return std::nullopt;
}

}  // namespace

ConfigFileText read_config_file(const fs::path& file, size_t max_bytes) {
  using Outcome = platform::FileBytes::Outcome;
  platform::FileBytes read = platform::read_small_file(file, max_bytes);
  ConfigFileText text;
  switch (read.outcome) {
    case Outcome::read: text.bytes = std::move(read.bytes); break;
    case Outcome::missing: text.missing = true; break;
    case Outcome::not_queried: text.failure = "it cannot be read: " + read.reason; break;
    case Outcome::not_regular: text.failure = "it is not a regular file"; break;
    case Outcome::not_opened: text.failure = "it cannot be opened: " + read.reason; break;
    case Outcome::not_read: text.failure = "it cannot be read: " + read.reason; break;
  }
  return text;
}

Result<fs::path> keep_damaged_copy(const fs::path& file, std::chrono::system_clock::time_point now) {
  const platform::FileStatus status = platform::file_status(file);
  // One that cannot be reached may well be there: its reason, not "no file".
  if (status.kind == platform::FileStatus::Kind::unknown) return error(status.reason);
  if (status.kind != platform::FileStatus::Kind::regular) return error("there is no file to copy");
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
