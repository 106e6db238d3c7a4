// The import-table reader on files built here: what it reads from a sound
// file, and a damaged one in every way giving an error, never a read outside.
#include "platform/pe_imports.h"

#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <span>
#include <string>

#include "common/path_text.h"
#include "pe_image.h"
#include "platform/process.h"
#include "support/file_bytes.h"

namespace tv::platform {
namespace {

using test::pe_dll;

TEST(PeImports, ReadsEveryDllWithItsFunctionsByNameAndNumber) {
  const std::vector<PeImport> imports = {
      {"KERNEL32.dll", {"GetTickCount", "Sleep", "CreateFileW"}, {}},
      {"MSVCP140.dll", {"?_Xlength_error@std@@YAXPEBD@Z"}, {}},
      {"WS2_32.dll", {}, {3, 23, 115}},
      {"mixed.dll", {"a"}, {1}},
  };
  const auto read = pe_imports(pe_dll(imports).bytes);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read.value(), imports);

  const auto none = pe_imports(pe_dll({}).bytes);
  ASSERT_TRUE(none) << none.error();
  EXPECT_TRUE(none.value().empty());
}

TEST(PeImports, DamagedFilesGiveAnErrorSayingWhat) {
  for (const auto& damaged : test::damaged_pe_images()) {
    SCOPED_TRACE(damaged.label);
    // Exactly as long as the file, so that a read past it leaves the allocation.
    const std::vector<uint8_t> bytes(damaged.bytes);
    const auto read = pe_imports(bytes);
    ASSERT_FALSE(read);
    EXPECT_NE(read.error().find(damaged.says), std::string::npos) << read.error();
  }
}

TEST(PeImports, EveryCutOfASoundFileIsReadSafely) {
  const std::vector<uint8_t> whole = pe_dll({{"KERNEL32.dll", {"GetTickCount"}, {9}}}).bytes;
  for (size_t size = 0; size < whole.size(); ++size) {
    const std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
    const auto read = pe_imports(cut);
    // Past the names only padding is cut: the table is still whole.
    if (read) {
      EXPECT_EQ(read.value(), pe_imports(whole).value()) << size;
    }
  }
}

#ifdef _WIN32
// What is read is bounded by the file's size: real program files stay well within it.
TEST(PeImports, ProgramFilesOfTheBuildAreReadWhole) {
  const auto exe = running_executable();
  ASSERT_TRUE(exe) << exe.error();
  for (const std::filesystem::path& file : {exe.value(), exe.value().parent_path() / L"onnxruntime.dll"}) {
    SCOPED_TRACE(path_text(file));
    const std::optional<std::string> bytes = test::read_file(file);
    ASSERT_TRUE(bytes);
    const auto read = pe_imports(std::span(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()));
    ASSERT_TRUE(read) << read.error();
    size_t functions = 0;
    bool kernel32 = false;
    for (const PeImport& dll : read.value()) {
      functions += dll.names.size() + dll.ordinals.size();
      std::string name = dll.dll;
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      kernel32 = kernel32 || name == "kernel32.dll";
    }
    EXPECT_TRUE(kernel32);
    EXPECT_GT(functions, 20u);
  }
}
#endif

}  // namespace
}  // namespace tv::platform
