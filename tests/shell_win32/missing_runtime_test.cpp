// Wine has no WebView2 runtime: the Windows program must stop with the fatal
// start-up message and a failure status, and write nothing.
#include "app_under_test.h"

#include <shlobj.h>

#include <map>

#include <gtest/gtest.h>

namespace tv::test {
namespace {

namespace fs = std::filesystem;

using Listing = std::map<std::wstring, std::uintmax_t>;

// Every file and folder below `dir` with its size (folders count 0).
Listing listing(const fs::path& dir) {
  Listing out;
  std::error_code ec;
  if (!fs::exists(dir, ec)) return out;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::end(it); it.increment(ec))
    out[it->path().wstring()] = it->is_regular_file() ? it->file_size() : 0;
  out[L"."] = 0;
  return out;
}

fs::path app_folder() {
  PWSTR roaming = nullptr;
  SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &roaming);
  fs::path folder = fs::path(roaming) / L"com.quillory.tessvane";
  CoTaskMemFree(roaming);
  return folder;
}

TEST(MissingWebViewRuntime, StartEndsWithTheFatalMessageAndWritesNothing) {
  const fs::path exe = own_folder() / TV_MISSING_RUNTIME_PROGRAM;
  ASSERT_TRUE(fs::exists(own_folder() / "libwebview.dll")) << "the web view library is not beside the program";
  const Listing folder_before = listing(app_folder());
  const Listing beside_before = listing(own_folder());

  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE read_end = nullptr, write_end = nullptr;
  ASSERT_TRUE(CreatePipe(&read_end, &write_end, &inherit, 0));
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = nullptr;
  si.hStdOutput = write_end;
  si.hStdError = write_end;
  std::wstring command = L"\"" + exe.wstring() + L"\"";
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                             own_folder().c_str(), &si, &pi));
  CloseHandle(write_end);
  // Read until the program has ended and its output is drained; EOF may never
  // come under Wine, whose helper processes can hold the pipe.
  std::string output;
  const auto deadline = GetTickCount64() + 60000;
  for (bool ended = false; !ended && GetTickCount64() < deadline;) {
    ended = WaitForSingleObject(pi.hProcess, 50) == WAIT_OBJECT_0;
    DWORD available = 0;
    while (PeekNamedPipe(read_end, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
      char buffer[512];
      DWORD n = 0;
      if (!ReadFile(read_end, buffer, sizeof(buffer), &n, nullptr) || n == 0) break;
      output.append(buffer, n);
    }
  }
  CloseHandle(read_end);
  ASSERT_EQ(WaitForSingleObject(pi.hProcess, 0), static_cast<DWORD>(WAIT_OBJECT_0)) << "still running";
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);

  EXPECT_NE(code, 0u);
  EXPECT_EQ(output.rfind("error while running Tessvane: ", 0), 0u) << output;
  EXPECT_NE(output.find("WebView2 Runtime is not installed"), std::string::npos) << output;
  EXPECT_EQ(listing(app_folder()), folder_before);
  EXPECT_EQ(listing(own_folder()), beside_before);
}

}  // namespace
}  // namespace tv::test
