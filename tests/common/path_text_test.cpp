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

#ifdef _WIN32
struct VerbatimRow {
  std::wstring path;
  std::wstring verbatim;
};

// Windows reads a verbatim path literally and without MAX_PATH: every
// absolute spelling gets that form, with backslashes only and "." and ".."
// resolved (which the form would take as names), and every other name kept.
TEST(VerbatimPath, AbsolutePathsTakeTheLiteralForm) {
  const std::wstring long_path = L"C:\\Videos\\" + std::wstring(120, L'a') + L"\\" + std::wstring(120, L'b') +
                                 L"\\" + std::wstring(40, L'c') + L".mp4";
  ASSERT_GT(long_path.size(), 260u);
  const VerbatimRow rows[] = {
      {L"C:\\Videos\\clip.mp4", L"\\\\?\\C:\\Videos\\clip.mp4"},
      {L"c:/Videos/sub//clip.mp4", L"\\\\?\\c:\\Videos\\sub\\clip.mp4"},
      {L"C:\\", L"\\\\?\\C:\\"},
      {L"C:\\Videos\\", L"\\\\?\\C:\\Videos"},
      // Names that a plain path trims or takes for a device stay as they are.
      {L"C:\\Trailing dot.\\Trailing space \\aux\\con.mp4", L"\\\\?\\C:\\Trailing dot.\\Trailing space \\aux\\con.mp4"},
      {L"C:\\a\\...\\b", L"\\\\?\\C:\\a\\...\\b"},
      {L"C:\\Videos\\.\\old\\..\\new\\.\\clip.mp4", L"\\\\?\\C:\\Videos\\new\\clip.mp4"},
      {L"C:\\..\\..\\clip.mp4", L"\\\\?\\C:\\clip.mp4"},
      {L"C:\\Videos\\..", L"\\\\?\\C:\\"},
      // Shares.
      {L"\\\\server\\share\\Videos\\clip.mp4", L"\\\\?\\UNC\\server\\share\\Videos\\clip.mp4"},
      {L"//server/share/Videos/../clip.mp4", L"\\\\?\\UNC\\server\\share\\clip.mp4"},
      {L"\\\\server\\share\\..\\..\\clip.mp4", L"\\\\?\\UNC\\server\\share\\clip.mp4"},
      {L"\\\\server\\share", L"\\\\?\\UNC\\server\\share\\"},
      // Already verbatim, or a device path: the same form.
      {L"\\\\?\\D:\\Videos", L"\\\\?\\D:\\Videos"},
      {L"\\\\?\\D:\\Videos/Season 1/clip.mp4", L"\\\\?\\D:\\Videos\\Season 1\\clip.mp4"},
      {L"\\\\?\\UNC\\server\\share\\x.mp4", L"\\\\?\\UNC\\server\\share\\x.mp4"},
      {L"\\\\?\\unc\\server\\share\\..\\x.mp4", L"\\\\?\\UNC\\server\\share\\x.mp4"},
      {L"\\\\.\\D:\\Videos\\x.mp4", L"\\\\?\\D:\\Videos\\x.mp4"},
      {L"\\\\?\\Volume{0b1c2d3e-0000-0000-0000-100000000000}\\Videos",
       L"\\\\?\\Volume{0b1c2d3e-0000-0000-0000-100000000000}\\Videos"},
      {long_path, L"\\\\?\\" + long_path},
      {L"", L""},
  };
  for (const VerbatimRow& row : rows) {
    SCOPED_TRACE(path_text(fs::path(row.path)));
    EXPECT_EQ(verbatim_path(fs::path(row.path)).native(), row.verbatim);
  }
}

// A relative path starts from the current folder, a drive-relative one from
// that drive's current folder, a rooted one from the current drive's root.
TEST(VerbatimPath, RelativePathsStartFromTheCurrentFolder) {
  TempDir temp;
  const std::wstring here = L"\\\\?\\" + temp.path().native();
  const std::wstring drive = temp.path().native().substr(0, 2);
  ASSERT_EQ(drive[1], L':');
  const fs::path before = fs::current_path();
  fs::current_path(temp.path());
  const VerbatimRow rows[] = {
      {L"clip.mp4", here + L"\\clip.mp4"},
      {L".\\sub\\..\\Trailing dot.\\clip.mp4", here + L"\\Trailing dot.\\clip.mp4"},
      {L"con", here + L"\\con"},
      {L".", here},
      {drive + L"clip.mp4", here + L"\\clip.mp4"},
      {L"\\Videos\\clip.mp4", L"\\\\?\\" + drive + L"\\Videos\\clip.mp4"},
      {L"/Videos/clip.mp4", L"\\\\?\\" + drive + L"\\Videos\\clip.mp4"},
  };
  for (const VerbatimRow& row : rows) {
    SCOPED_TRACE(path_text(fs::path(row.path)));
    EXPECT_EQ(verbatim_path(fs::path(row.path)).native(), row.verbatim);
  }
  fs::current_path(before);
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
