// System error texts as UTF-8: error codes of each category, and what an
// exception says once its code and paths are read the program's way.
#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>

#include "common/path_text.h"
#include "common/system_error_text.h"
#include "common/unicode.h"
#include "support/temp_dir.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace tv {
namespace {

namespace fs = std::filesystem;

TEST(SystemErrorText, CodesOfEachCategory) {
  EXPECT_EQ(error_code_text(std::make_error_code(std::errc::not_a_directory)), "Not a directory");
#ifdef _WIN32
  const std::string missing = windows_error_text(ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(missing.empty());
  EXPECT_EQ(error_code_text(std::error_code(ERROR_FILE_NOT_FOUND, std::system_category())), missing);
  // The text goes after a colon in a sentence of ours: no closing period or line break.
  for (const unsigned long code : std::initializer_list<unsigned long>{ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED,
                                                                    ERROR_SHARING_VIOLATION, 10048 /* WSAEADDRINUSE */}) {
    const std::string text = windows_error_text(code);
    ASSERT_FALSE(text.empty()) << code;
    EXPECT_EQ(std::string(".\r\n ").find(text.back()), std::string::npos) << text;
  }
  // A text with an insert names the file it was given, or leaves a neutral mark.
  const std::string file = "C:\\v\\x.\\ffmpeg.exe";
  const std::string named = windows_error_text(ERROR_BAD_EXE_FORMAT, file);
  EXPECT_NE(named.find(file), std::string::npos) << named;
  for (const std::string& text : {named, windows_error_text(ERROR_BAD_EXE_FORMAT)})
    EXPECT_EQ(text.find('%'), std::string::npos) << text;
  EXPECT_EQ(windows_error_text(0x2FFFFFFF), "Windows error 805306367");
  EXPECT_EQ(windows_error_text(0xA0001234), "Windows error 0xA0001234");
#else
  EXPECT_EQ(error_code_text(std::error_code(ENOENT, std::system_category())), "No such file or directory");
#endif
}

// The system's wording, whatever the language: no closing full stop, and no
// raw insert left for the reader.
TEST(SystemErrorText, TidiedForASentenceOfOurs) {
  struct Case {
    const char* raw;
    const char* file;
    const char* tidied;
  };
  const Case cases[] = {
      {"Access is denied.  \r\n", "", "Access is denied"},
      {"Bad EXE format for %1.\r\n", "C:\\v\\ffmpeg.exe", "Bad EXE format for C:\\v\\ffmpeg.exe"},
      {"Bad EXE format for %1.\r\n", "", "Bad EXE format for \u2026"},
      {"\u041e\u0448\u0438\u0431\u043a\u0430 \u0432 \u0444\u043e\u0440\u043c\u0430\u0442\u0435 EXE "
       "\u0434\u043b\u044f %1.\r\n",
       "\u0444.exe",
       "\u041e\u0448\u0438\u0431\u043a\u0430 \u0432 \u0444\u043e\u0440\u043c\u0430\u0442\u0435 EXE "
       "\u0434\u043b\u044f \u0444.exe"},
      // Japanese and Chinese close with the ideographic full stop, or a full-width one.
      {"%1 \u306e EXE \u30d5\u30a9\u30fc\u30de\u30c3\u30c8\u304c\u4e0d\u6b63\u3067\u3059\u3002\r\n", "a.exe",
       "a.exe \u306e EXE \u30d5\u30a9\u30fc\u30de\u30c3\u30c8\u304c\u4e0d\u6b63\u3067\u3059"},
      {"\u7cfb\u7edf\u627e\u4e0d\u5230\u6307\u5b9a\u7684\u8def\u5f84\u3002\r\n", "",
       "\u7cfb\u7edf\u627e\u4e0d\u5230\u6307\u5b9a\u7684\u8def\u5f84"},
      {"\u30d1\u30b9\uff0e", "", "\u30d1\u30b9"},
      // Only one stop goes, and only the message's own: a file name keeps its dot.
      {"Wait...\r\n", "", "Wait.."},
      {"Cannot open %1", "x.", "Cannot open x."},
      // Later inserts, formats and escaped percent signs.
      {"%2!s! needs %1!s!.", "f", "\u2026 needs f"},
      {"%12 of %1", "", "\u2026 of \u2026"},
      {"100%% done, 50% left%", "", "100% done, 50% left%"},
      {"", "f", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(tidy_system_text(c.raw, c.file), c.tidied) << c.raw;
}

TEST(SystemErrorText, FileSystemErrorNamesItsPathsAsText) {
  test::TempDir temp;
  const fs::path missing = temp.path() / path_from_utf8("\u041f\u0430\u043f\u043a\u0430 \u00e9\u6587") / "x";
  std::string said;
  try {
    (void)fs::file_size(missing);
  } catch (const fs::filesystem_error& e) {
    said = exception_text(e);
    EXPECT_EQ(said, error_code_text(e.code()) + ": " + path_text(missing));
  }
  ASSERT_FALSE(said.empty()) << "no exception";
  EXPECT_TRUE(is_valid_utf8(said)) << said;
}

TEST(SystemErrorText, SystemErrorKeepsItsWords) {
  const std::system_error failure(std::make_error_code(std::errc::resource_unavailable_try_again), "no thread");
  EXPECT_EQ(exception_text(failure),
            "no thread: " + error_code_text(std::make_error_code(std::errc::resource_unavailable_try_again)));
  EXPECT_EQ(exception_text(std::runtime_error("bad \xff byte")), "bad \xEF\xBF\xBD byte");
}

}  // namespace
}  // namespace tv
