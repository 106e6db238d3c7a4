// Loading a DLL shipped beside the program. The Visual C++ runtime missing is
// covered by the Windows program's tests, which turn Wine's copy of it off.
#ifdef _WIN32
#include "platform/windows/program_library.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pe_image.h"
#include "platform/process.h"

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

// A DLL file written beside the test program for one test, removed after it.
class DllBesideTheProgram {
 public:
  DllBesideTheProgram(const wchar_t* name, const std::vector<uint8_t>& bytes) : name_(name) {
    auto exe = running_executable();
    if (exe) path_ = exe.value().parent_path() / name;
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  ~DllBesideTheProgram() {
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }
  DllBesideTheProgram(const DllBesideTheProgram&) = delete;
  DllBesideTheProgram& operator=(const DllBesideTheProgram&) = delete;
  const wchar_t* name() const { return name_; }
  std::wstring path() const { return path_.wstring(); }

 private:
  const wchar_t* name_;
  std::filesystem::path path_;
};

TEST(ProgramLibrary, DamagedDllGivesTheMessageInsteadOfACrash) {
  for (const auto& damaged : test::damaged_pe_images()) {
    SCOPED_TRACE(damaged.label);
    const DllBesideTheProgram dll(L"tessvane-damaged.dll", damaged.bytes);
    // Only where the headers are damaged: Wine's loader itself reads past
    // some of the damaged import tables, so the reader is asked directly.
    if (damaged.headers) {
      auto loaded = load_program_library(dll.name(), "The damaged part");
      ASSERT_FALSE(loaded);
      EXPECT_EQ(loaded.error().rfind("The damaged part (tessvane-damaged.dll) could not be loaded: ", 0), 0u)
          << loaded.error();
    }
    // Also the system's error for a missing function, which sends the reader through the whole table.
    for (const unsigned long code : {ERROR_BAD_EXE_FORMAT, ERROR_PROC_NOT_FOUND}) {
      const std::string text = load_failure_text(dll.path(), "The damaged part", code);
      EXPECT_EQ(text.rfind("The damaged part could not be loaded: ", 0), 0u) << text;
    }
  }
}

TEST(ProgramLibrary, MissingFunctionNamesTheDllItBelongsTo) {
  // The files built here are real DLLs: with every function there, one loads.
  {
    const DllBesideTheProgram sound(L"tessvane-sound.dll", test::pe_dll({{"KERNEL32.dll", {"GetTickCount"}, {}}}).bytes);
    auto loaded = load_program_library(sound.name(), "The sound part");
    ASSERT_TRUE(loaded) << loaded.error();
    FreeLibrary(loaded.value());
  }
  struct Case {
    const char* label;
    std::vector<PeImport> imports;
    std::string says;
  };
  const std::string runtime = "the Microsoft Visual C++ 2015-2022 Redistributable (x64)";
  const std::vector<Case> cases = {
      {"a Windows function",
       {{"msvcp140.dll", {"?_Xlength_error@std@@YAXPEBD@Z"}, {}}, {"KERNEL32.dll", {"GetTickCount", "TvNoSuchCall"}, {}}},
       "The part needs the function TvNoSuchCall of KERNEL32.dll, which the KERNEL32.dll on this computer does not "
       "have (an older version than it was built for)."},
      {"a Windows function by number",
       {{"KERNEL32.dll", {"GetTickCount"}, {}}, {"WS2_32.dll", {}, {3, 65000}}},
       "The part needs the function #65000 of WS2_32.dll, which the WS2_32.dll on this computer does not have"},
      {"a runtime function",
       {{"KERNEL32.dll", {"GetTickCount"}, {}}, {"MSVCP140.dll", {"?TvNoSuchCall@std@@YAXXZ"}, {}}},
       "The part needs a newer version of " + runtime +
           " than this computer has (MSVCP140.dll has no ?TvNoSuchCall@std@@YAXXZ). Install it from"},
      {"every function there",
       {{"KERNEL32.dll", {"GetTickCount"}, {}}},
       "The part could not be loaded: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const DllBesideTheProgram dll(L"tessvane-needs.dll", test::pe_dll(c.imports).bytes);
    // Wine loads a DLL whose function is missing (calling it fails later), so
    // the system's error for it is given here.
    const std::string text = load_failure_text(dll.path(), "The part", ERROR_PROC_NOT_FOUND);
    EXPECT_EQ(text.rfind(c.says, 0), 0u) << text;
  }
}

}  // namespace
}  // namespace tv::platform
#endif
