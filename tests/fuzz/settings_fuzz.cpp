// The settings loader: any file text it accepts survives a save and a load
// unchanged, and the saved text is stable.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

#include "state/config.h"
#include "common/unicode.h"
#include "fuzz_check.h"

namespace fs = std::filesystem;

namespace {

fs::path folder;

void remove_folder() {
  std::error_code ignored;
  if (!folder.empty()) fs::remove_all(folder, ignored);
}

bool all_valid_utf8(const tv::Config& c) {
  if (!tv::is_valid_utf8(c.device_name)) return false;
  if (c.release_notes_seen && !tv::is_valid_utf8(*c.release_notes_seen)) return false;
  for (const auto& f : c.folders)
    if (!tv::is_valid_utf8(f.id) || !tv::is_valid_utf8(f.path) || !tv::is_valid_utf8(f.name)) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const fs::path base = fs::temp_directory_path();
  std::string pattern = (base / "tv-fuzz-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  folder = pattern;
  std::atexit(remove_folder);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto parsed = tv::parse_config(text);
  if (!parsed) return 0;
  FUZZ_CHECK(all_valid_utf8(*parsed));

  // In memory: serialised text parses back to the same settings and serialises identically.
  const std::string saved = tv::serialize_config(*parsed);
  const auto reparsed = tv::parse_config(saved);
  FUZZ_CHECK(reparsed.has_value());
  FUZZ_CHECK(*reparsed == *parsed);
  FUZZ_CHECK(tv::serialize_config(*reparsed) == saved);

  // Through the real file: the loader reads back exactly what the save wrote.
  const fs::path file = folder / "config.json";
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  const tv::Config loaded = tv::load_config(file);
  FUZZ_CHECK(loaded == *parsed);
  FUZZ_CHECK(tv::save_config(file, loaded).ok());
  FUZZ_CHECK(tv::load_config(file) == loaded);
  return 0;
}
