// A Windows machine without the Visual C++ runtime, which onnxruntime.dll and
// libwebview.dll need: Wine's own copies of its DLLs are turned off. The server and its catalogue still run, a conversion
// ends saying what is missing, and the real program stops naming it.
#include <gtest/gtest.h>

#include "app_under_test.h"

namespace tv::test {
namespace {

namespace fs = std::filesystem;

constexpr unsigned short kPort = 8080;  // nothing else listens: these tests run alone

// CTest starts these tests with WINEDLLOVERRIDES turning Wine's built-in
// runtime off (Wine takes it from the Unix environment only, so the tests
// cannot set it for the programs they start); the programs inherit it.
bool vc_runtime_off() {
  HMODULE runtime = LoadLibraryW(L"msvcp140.dll");
  if (runtime) FreeLibrary(runtime);
  return runtime == nullptr;
}

// A scratch folder with the self-test's input; removed afterwards.
struct ClipFolder {
  fs::path dir = fs::temp_directory_path() / ("tv-no-vc-" + std::to_string(GetCurrentProcessId()));
  fs::path clip = dir / "clip.mp4";
  ClipFolder() {
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::copy_file(fs::path(TV_CONVERT_FIXTURES) / "clip_10s.mp4", clip);
  }
  ~ClipFolder() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

TEST(MissingVisualCppRuntime, ServerRunsAndAConversionSaysWhatIsMissing) {
  ASSERT_TRUE(vc_runtime_off()) << "the Visual C++ runtime is on: run through CTest";
  ClipFolder folder;
  ScopedEnv input(L"TESSVANE_CONVERT_TEST", folder.clip.wstring());
  ScopedEnv ffmpeg(L"TESSVANE_TEST_FFMPEG", fs::path(TV_TEST_FFMPEG).wstring());
  ScopedEnv model(L"TESSVANE_TEST_MODEL", (fs::path(TV_CONVERT_FIXTURES) / "depth_contract.onnx").wstring());

  CapturedRun run;
  ASSERT_TRUE(run.start(own_folder() / "tessvane_headless.exe"));
  const bool served = wait_until([&] {
    run.read_some();
    return http_status(kPort, "/api/ping") == 200;
  }, 60);
  ASSERT_TRUE(served) << "the server never answered; output:\n" << run.output;
  EXPECT_EQ(http_status(kPort, "/api/libraries"), 200);
  EXPECT_EQ(http_status(kPort, "/api/tree"), 200);

  // The self-test's conversion fails where the depth model's runtime loads.
  const std::string marker = "[selftest] ERROR: ";
  ASSERT_TRUE(wait_until([&] {
    run.read_some();
    return run.output.find(marker) != std::string::npos && run.output.find('\n', run.output.find(marker)) != std::string::npos;
  }, 120)) << run.output;
  const size_t at = run.output.find(marker);
  const std::string error = run.output.substr(at, run.output.find('\n', at) - at);
  EXPECT_NE(error.find("ONNX Runtime (onnxruntime.dll) needs the Microsoft Visual C++ 2015-2022 Redistributable (x64)"),
            std::string::npos) << error;
  EXPECT_NE(error.find("https://aka.ms/vs/17/release/vc_redist.x64.exe"), std::string::npos) << error;
  EXPECT_NE(error.find("MSVCP140.dll"), std::string::npos) << "names what is not found: " << error;
  // Still serving after the failed conversion.
  EXPECT_EQ(http_status(kPort, "/api/ping"), 200);
  EXPECT_EQ(run.exit_code(), -1) << "the program ended";
}

TEST(MissingVisualCppRuntime, TheProgramStopsWithAFatalMessageNamingIt) {
  ASSERT_TRUE(vc_runtime_off()) << "the Visual C++ runtime is on: run through CTest";
  CapturedRun run;
  ASSERT_TRUE(run.start(own_folder() / TV_MISSING_RUNTIME_PROGRAM));
  ASSERT_TRUE(run.read_to_end(60)) << "still running";
  EXPECT_NE(run.exit_code(), 0);
  EXPECT_EQ(run.output.rfind("error while running Tessvane: ", 0), 0u) << run.output;
  EXPECT_NE(run.output.find("the web view library (libwebview.dll) needs the Microsoft Visual C++ 2015-2022 "
                            "Redistributable (x64), which is not installed on this computer"),
            std::string::npos)
      << run.output;
  EXPECT_EQ(run.output.find("WebView2"), std::string::npos) << "names the web view runtime: " << run.output;
}

}  // namespace
}  // namespace tv::test
