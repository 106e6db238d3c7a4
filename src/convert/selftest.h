#pragma once
// A conversion of a video's first 8 seconds without the page, reporting in
// "[selftest] " lines on standard output.
#include <string>

namespace tv {

struct SelfTestArgs {
  std::string ffmpeg;  // empty when the tool folder could not be found
  std::string model;
  std::string input;
};

inline constexpr const char* SELFTEST_INPUT_ENV = "TESSVANE_CONVERT_TEST";
inline constexpr const char* SELFTEST_FFMPEG_ENV = "TESSVANE_TEST_FFMPEG";
inline constexpr const char* SELFTEST_MODEL_ENV = "TESSVANE_TEST_MODEL";

// Converts into "<input>.selftest.3D.mkv" at strength 40; never deletes it.
void run_convert_selftest(SelfTestArgs args);

}  // namespace tv
