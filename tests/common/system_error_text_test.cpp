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
  EXPECT_EQ(windows_error_text(0x2FFFFFFF), "Windows error 805306367");
  EXPECT_EQ(windows_error_text(0xA0001234), "Windows error 0xA0001234");
#else
  EXPECT_EQ(error_code_text(std::error_code(ENOENT, std::system_category())), "No such file or directory");
#endif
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
