// Loading a DLL shipped beside the program. The Visual C++ runtime missing is
// covered by the Windows program's tests, which turn Wine's copy of it off.
#ifdef _WIN32
#include "platform/windows/program_library.h"

#include <gtest/gtest.h>

namespace tv::platform {
namespace {

TEST(ProgramLibrary, LoadsFromTheProgramsFolderOrSaysWhichFileIsMissing) {
  // ONNX Runtime lies beside every program of the build; Wine has the C++ runtime it needs.
  auto runtime = load_program_library(L"onnxruntime.dll", "ONNX Runtime");
  ASSERT_TRUE(runtime) << runtime.error();
  EXPECT_NE(GetProcAddress(runtime.value(), "OrtGetApiBase"), nullptr);

  auto missing = load_program_library(L"tessvane-absent.dll", "The absent part");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "The absent part (tessvane-absent.dll) is missing beside the program.");
}

}  // namespace
}  // namespace tv::platform
#endif
