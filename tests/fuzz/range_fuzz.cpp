// The Range header parser: any header value against any file size.
// Input: the file size as 8 little-endian bytes, then the header value.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "fuzz_check.h"
#include "server/byte_range.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  uint64_t file_size = 0;
  for (int i = 7; i >= 0; --i) file_size = (file_size << 8) | data[i];
  const std::string_view value(reinterpret_cast<const char*>(data + 8), size - 8);

  // Small sizes are where the clipping edges are; keep them common.
  for (const uint64_t file : {file_size, file_size % 64}) {
    const auto range = tv::parse_range(value, file);
    if (!range) continue;
    FUZZ_CHECK(file > 0);
    FUZZ_CHECK(range->start <= range->end);
    FUZZ_CHECK(range->end < file);
    FUZZ_CHECK(range->length() >= 1 && range->length() <= file);
    // One range only: a list never yields a part of itself.
    FUZZ_CHECK(value.find(',') == std::string_view::npos);
    FUZZ_CHECK(value.find("bytes=") != std::string_view::npos);
  }
  return 0;
}
