// The import-table reader on files built here: what it reads from a sound
// file, and a damaged one in every way giving an error, never a read outside.
#include "platform/pe_imports.h"

#include <gtest/gtest.h>

#include "pe_image.h"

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

}  // namespace
}  // namespace tv::platform
