// A stand-in for powershell.exe in the Windows firewall tests: appends its
// argument list (one argument a line, then a blank line) and whether it got a
// console window to TV_FAKE_PS_LOG, prints TV_FAKE_PS_OUTPUT and exits with
// TV_FAKE_PS_EXIT.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int wmain(int argc, wchar_t** argv) {
  const wchar_t* log = _wgetenv(L"TV_FAKE_PS_LOG");
  if (log != nullptr) {
    if (FILE* out = _wfopen(log, L"ab")) {
      for (int i = 1; i < argc; ++i) {
        const int n = WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, nullptr, 0, nullptr, nullptr);
        std::string text(static_cast<size_t>(n > 0 ? n - 1 : 0), '\0');
        if (n > 1) WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, text.data(), n, nullptr, nullptr);
        std::fprintf(out, "%s\n", text.c_str());
      }
      std::fprintf(out, "console window: %s\n\n", GetConsoleWindow() != nullptr ? "yes" : "no");
      std::fclose(out);
    }
  }
  if (const char* text = std::getenv("TV_FAKE_PS_OUTPUT")) std::fputs(text, stdout);
  const char* code = std::getenv("TV_FAKE_PS_EXIT");
  return code != nullptr ? std::atoi(code) : 0;
}
