// Text to path and back: names in any script survive exactly; ill-formed
// UTF-8 is kept byte for byte on POSIX and becomes U+FFFD on Windows.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "common/environment.h"
#include "common/path_text.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"

namespace tv::test {
namespace {

namespace fs = std::filesystem;

// The path's own form, compared with the bytes on POSIX and the UTF-16 on Windows.
void expect_native(const fs::path& path, const std::string& bytes, const std::u16string& wide) {
#ifdef _WIN32
  (void)bytes;
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(path.c_str())), wide);
#else
  (void)wide;
  EXPECT_EQ(path.native(), bytes);
#endif
}

struct ValidRow {
  std::string text;
  std::u16string wide;
};

TEST(PathText, ValidTextRoundTripsExactly) {
  const ValidRow rows[] = {
      {"", u""},
      {"plain.mp4", u"plain.mp4"},
      {"Фильмы", u"Фильмы"},
      {"日本語 dir/Ünter 😀/x.mp4", u"日本語 dir/Ünter 😀/x.mp4"},
      // Decomposed accents are not normalized: the name on disk is these code points.
      {"Cafe\xCC\x81.mkv", u"Cafe\u0301.mkv"},
      {"\xEF\xBF\xBD", u"\uFFFD"},
  };
  for (const ValidRow& row : rows) {
    SCOPED_TRACE(row.text);
    const fs::path path = path_from_utf8(row.text);
    expect_native(path, row.text, row.wide);
    EXPECT_EQ(path_text(path), row.text);
    EXPECT_EQ(path_string(path), row.text);
    EXPECT_EQ(path_utf8(path), row.text);
  }
  // The separators of the text separate the path's components.
  EXPECT_EQ(path_text(path_from_utf8("日本語 dir/Ünter 😀/x.mp4").parent_path().filename()), "Ünter 😀");
}

struct IllFormedRow {
  std::string bytes;
  std::string shown;      // path_text: each maximal ill-formed part as U+FFFD
  std::u16string wide;    // the Windows path
};

TEST(PathText, IllFormedTextIsKeptOnPosixAndReplacedOnWindows) {
  const IllFormedRow rows[] = {
      {"\xFF.mp4", "\xEF\xBF\xBD.mp4", u"\uFFFD.mp4"},
      {"a\xC3", "a\xEF\xBF\xBD", u"a\uFFFD"},
      // A sequence cut short is one replacement, its lone continuation bytes one each.
      {"\xF0\x9F\x98.mkv", "\xEF\xBF\xBD.mkv", u"\uFFFD.mkv"},
      {"\xE6\x97" "x", "\xEF\xBF\xBDx", u"\uFFFDx"},
      // An encoded surrogate is no character.
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", u"\uFFFD\uFFFD\uFFFD"},
      // An overlong "/" never becomes a separator.
      {"..\xC0\xAF" "x", "..\xEF\xBF\xBD\xEF\xBF\xBDx", u"..\uFFFD\uFFFDx"},
  };
  for (const IllFormedRow& row : rows) {
    SCOPED_TRACE(testing::PrintToString(row.bytes));
    const fs::path path = path_from_utf8(row.bytes);
    expect_native(path, row.bytes, row.wide);
    EXPECT_FALSE(path.has_parent_path());
    EXPECT_EQ(path_text(path), row.shown);
#ifdef _WIN32
    // What was lost is lost: the path is the replaced text.
    EXPECT_EQ(path_string(path), row.shown);
    EXPECT_EQ(path_utf8(path), row.shown);
#else
    // A name read from the disk comes back to the same file.
    EXPECT_EQ(path_string(path), row.bytes);
    EXPECT_EQ(path_from_utf8(path_string(path)), path);
    EXPECT_EQ(path_utf8(path), std::nullopt);
#endif
  }
}

#ifdef _WIN32
TEST(PathText, UnpairedSurrogateIsNoText) {
  const fs::path path(std::wstring(L"a") + wchar_t(0xD800) + L"b.mp4");
  EXPECT_EQ(path_text(path), "a\xEF\xBF\xBD" "b.mp4");
  EXPECT_EQ(path_utf8(path), std::nullopt);
  // A pair is one character.
  EXPECT_EQ(path_utf8(fs::path(L"\xD83D\xDE00")), "😀");
}
#endif

// An environment variable naming a file outside ASCII leads to that file.
TEST(EnvironmentValue, NamesFilesOutsideAscii) {
  constexpr const char* NAME = "TV_TEST_PATH_TEXT_VALUE";
  TempDir temp;
  const fs::path clip = temp.path() / path_from_utf8("Видео 日本") / path_from_utf8("клип 😀.mp4");
  write_file(clip, "clip");
#ifdef _WIN32
  ASSERT_EQ(_wputenv_s(L"TV_TEST_PATH_TEXT_VALUE", clip.c_str()), 0);
#else
  ASSERT_EQ(setenv(NAME, clip.c_str(), 1), 0);
#endif
  const std::optional<std::string> value = environment_value(NAME);
  ASSERT_TRUE(value);
  EXPECT_EQ(*value, path_string(clip));
  EXPECT_EQ(read_file(path_from_utf8(*value)), "clip");
#ifdef _WIN32
  ASSERT_EQ(_wputenv_s(L"TV_TEST_PATH_TEXT_VALUE", L""), 0);  // an empty value removes it
#else
  ASSERT_EQ(unsetenv(NAME), 0);
#endif
  EXPECT_EQ(environment_value(NAME), std::nullopt);
}

}  // namespace
}  // namespace tv::test
