// System messages under a Japanese Windows (ANSI code page 932): run only with
// LANG=ja_JP.UTF-8 and a Japanese locale in LOCPATH. Its texts close with the
// ideographic full stop, which goes like the others' period.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "common/system_error_text.h"
#include "common/unicode.h"

namespace tv {
namespace {

// FormatMessageW's own text for `code`, line breaks and all.
std::wstring raw_system_text(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text(buffer, length);
  LocalFree(buffer);
  return text;
}

std::string utf8(const std::wstring& text) {
  std::string out(static_cast<size_t>(WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                                          nullptr, 0, nullptr, nullptr)),
                  '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(),
                      static_cast<int>(out.size()), nullptr, nullptr);
  return out;
}

TEST(JapaneseWindows, TextsLoseTheirIdeographicFullStopAndInserts) {
  ASSERT_EQ(GetACP(), 932u) << "not run under the Japanese locale";
  for (const DWORD code : {DWORD{ERROR_PATH_NOT_FOUND}, DWORD{ERROR_BAD_EXE_FORMAT}}) {
    std::wstring raw = raw_system_text(code);
    while (!raw.empty() && (raw.back() == L'\n' || raw.back() == L'\r' || raw.back() == L' ')) raw.pop_back();
    // Without a Japanese text closing in "。" this would prove nothing.
    ASSERT_TRUE(!raw.empty() && raw.back() == L'\u3002') << utf8(raw);
    raw.pop_back();
    const std::string file = "C:\\\u30d3\u30c7\u30aa\\ffmpeg.exe";
    std::string expected = utf8(raw);
    if (const size_t insert = expected.find("%1"); insert != std::string::npos) expected.replace(insert, 2, file);
    EXPECT_EQ(windows_error_text(code, file), expected);
  }
}

}  // namespace
}  // namespace tv
