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

  CapturedRun run;
  ASSERT_TRUE(run.start(exe));
  ASSERT_TRUE(run.read_to_end(60)) << "still running";
  const std::string& output = run.output;
  const long code = run.exit_code();

  EXPECT_NE(code, 0);
  EXPECT_EQ(output.rfind("error while running Tessvane: ", 0), 0u) << output;
  EXPECT_NE(output.find("WebView2 Runtime is not installed"), std::string::npos) << output;
  EXPECT_EQ(listing(app_folder()), folder_before);
  EXPECT_EQ(listing(own_folder()), beside_before);
}

}  // namespace
}  // namespace tv::test
