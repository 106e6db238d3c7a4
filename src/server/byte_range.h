#pragma once
// The single byte range of a Range header.
#include <cstdint>
#include <optional>
#include <string_view>

namespace tv {

struct ByteRange {
  uint64_t start = 0;
  uint64_t end = 0;  // inclusive
  uint64_t length() const { return end - start + 1; }
  bool operator==(const ByteRange&) const = default;
};

// One "bytes=first-last" range of a file of `size` bytes (size > 0), clipped to
// the file. Anything malformed, multi-range, beyond the end or inverted gives
// none, so the caller answers with the whole file.
std::optional<ByteRange> parse_range(std::string_view value, uint64_t size);

}  // namespace tv
