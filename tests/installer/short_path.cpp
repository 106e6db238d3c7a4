// Prints the short (8.3) form of an existing path, as UTF-8 on one line:
// another name Windows gives the same folder.
//   short_path.exe <path>
#include <windows.h>

#include <string>

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return 2;
  std::wstring path(MAX_PATH, L'\0');
  DWORD n = GetShortPathNameW(argv[1], path.data(), static_cast<DWORD>(path.size()));
  if (n == 0 || n >= path.size()) return 1;
  path.resize(n);
  std::string text(WideCharToMultiByte(CP_UTF8, 0, path.data(), static_cast<int>(n), nullptr, 0, nullptr, nullptr),
                   '\0');
  WideCharToMultiByte(CP_UTF8, 0, path.data(), static_cast<int>(n), text.data(), static_cast<int>(text.size()),
                      nullptr, nullptr);
  text += '\n';
  DWORD written = 0;
  return WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written, nullptr)
             ? 0
             : 1;
}
