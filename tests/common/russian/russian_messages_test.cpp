// System messages under a Russian Windows (ANSI code page 1251): run only with
// LANG=ru_RU.UTF-8 and a Russian locale in LOCPATH, which make Wine's language
// Russian and its ANSI code page 1251. The texts must come out as the UTF-8 of
// what FormatMessageW says, not as the code page's bytes.
#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <string>
#include <system_error>

#include "common/system_error_text.h"
#include "common/unicode.h"
#include "convert/probe.h"
#include "convert/tool_paths.h"
#include "support/temp_dir.h"

namespace tv {
namespace {

// FormatMessageW's text for `code`, in UTF-8 by the system's own converter,
// without its closing period and line break.
std::string formatted_by_the_system(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text(static_cast<size_t>(
                       WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(length), nullptr, 0, nullptr, nullptr)),
                   '\0');
  WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(length), text.data(), static_cast<int>(text.size()),
                      nullptr, nullptr);
  LocalFree(buffer);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  if (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

bool has_cyrillic(const std::string& text) {
  for (const char16_t c : utf8_to_utf16(text))
    if (c >= 0x0400 && c <= 0x04FF) return true;
  return false;
}

class RussianWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without the locale this would prove nothing.
    ASSERT_EQ(GetACP(), 1251u) << "not run under the Russian locale";
    expected_ = formatted_by_the_system(ERROR_FILE_NOT_FOUND);
    ASSERT_TRUE(has_cyrillic(expected_)) << "the system's text is not Russian: " << expected_;
  }
  std::string expected_;
};

TEST_F(RussianWindows, ErrorTextIsTheSystemsRussianInUtf8) {
  // What the toolchain's library gives is code page 1251, not UTF-8: the fault these texts avoid.
  EXPECT_FALSE(is_valid_utf8(std::system_category().message(ERROR_FILE_NOT_FOUND)));
  const std::string text = windows_error_text(ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(is_valid_utf8(text));
  EXPECT_EQ(text, expected_);
  EXPECT_EQ(error_code_text(std::error_code(ERROR_FILE_NOT_FOUND, std::system_category())), expected_);
}

TEST_F(RussianWindows, ProbeThatCannotStartFfmpegAnswersReadableRussian) {
  test::TempDir temp;
  const auto probed = probe_video(temp.path() / "ffmpeg.exe", "clip.mp4");
  ASSERT_FALSE(probed);
  EXPECT_EQ(probed.error(), "ffmpeg probe failed to start: " + expected_);
}

TEST_F(RussianWindows, AnInsertNamesTheFile) {
  std::string raw = formatted_by_the_system(ERROR_BAD_EXE_FORMAT);
  ASSERT_NE(raw.find("%1"), std::string::npos) << "no insert in this text: " << raw;
  const std::string file = "C:\\\u0432\u0438\u0434\u0435\u043e\\ffmpeg.exe";
  const std::string text = windows_error_text(ERROR_BAD_EXE_FORMAT, file);
  EXPECT_EQ(text, raw.replace(raw.find("%1"), 2, file));
  EXPECT_TRUE(has_cyrillic(text)) << text;
}

// The settings folder replaced by a file: the system's Russian, not the C
// library's English "Not a directory".
TEST_F(RussianWindows, AFileWhereTheSettingsFolderBelongsIsSaidInRussian) {
  test::TempDir temp;
  const auto settings = temp.path() / "com.quillory.tessvane";
  { std::ofstream(settings) << "a file"; }
  const AppHandle app([](const std::string&, const std::string&) {},
                      [settings]() -> Result<std::filesystem::path> { return settings; });
  const auto tools = paths(app);
  ASSERT_FALSE(tools);
  EXPECT_TRUE(has_cyrillic(tools.error())) << tools.error();
  EXPECT_TRUE(is_valid_utf8(tools.error()));
}

}  // namespace
}  // namespace tv
