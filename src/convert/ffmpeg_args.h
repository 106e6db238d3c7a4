#pragma once
// The three FFmpeg command lines, as argument lists (the program not included).
// File names are UTF-8; on Windows they reach FFmpeg in the verbatim form.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tv {

// Reads the input's report from standard error.
std::vector<std::string> probe_args(const std::string& input);

// Raw RGB24 frames on standard output; `seconds` limits the decoded length.
std::vector<std::string> decode_args(const std::string& input,
                                     std::optional<uint64_t> seconds = std::nullopt);

// Side-by-side frames (2W x H RGB24) from standard input, the input's audio
// as stereo AAC, H.264 in the container the output name asks for.
std::vector<std::string> encode_args(uint64_t width, uint64_t height, const std::string& rate,
                                     const std::string& input, const std::string& output);

}  // namespace tv
