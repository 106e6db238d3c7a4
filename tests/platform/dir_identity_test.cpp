// Which directory a path names: the same for every way to it, different for
// different directories. On Windows the 128-bit file id where the volume has
// one (on ReFS two files may share the 64-bit index), the index elsewhere.
#include "platform/dir_identity.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "support/temp_dir.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace tv::platform {
namespace {

namespace fs = std::filesystem;

TEST(DirIdentity, SameForEveryWayToADirectoryAndDifferentForOthers) {
  test::TempDir temp;
  ASSERT_FALSE(temp.path().empty());
  const fs::path a = temp.path() / "a";
  const fs::path b = temp.path() / "b";
  fs::create_directories(a / "inner");
  fs::create_directories(b);

  const auto id_a = directory_identity(a);
  const auto id_b = directory_identity(b);
  ASSERT_TRUE(id_a);
  ASSERT_TRUE(id_b);
  EXPECT_NE(*id_a, *id_b);
  EXPECT_NE(*id_a, *directory_identity(a / "inner"));
  EXPECT_EQ(*id_a, *directory_identity(a / "."));
  EXPECT_EQ(*id_a, *directory_identity(a / "inner" / ".."));
  EXPECT_EQ(*id_a, *directory_identity(b / ".." / "a"));
  EXPECT_FALSE(directory_identity(temp.path() / "absent"));
}

#ifdef _WIN32
TEST(DirIdentity, TakesTheVolumesLongFileIdWhereItHasOne) {
  test::TempDir temp;
  ASSERT_FALSE(temp.path().empty());
  const HANDLE handle = CreateFileW(temp.path().c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  FILE_ID_INFO info{};
  const bool has_long_ids = GetFileInformationByHandleEx(handle, FileIdInfo, &info, sizeof info) != 0;
  CloseHandle(handle);
  if (!has_long_ids) GTEST_SKIP() << "this volume has no 128-bit file ids";

  const auto id = directory_identity(temp.path());
  ASSERT_TRUE(id);
  // All 64 bits of the volume's serial number and all 128 of the id.
  EXPECT_EQ(id->volume, info.VolumeSerialNumber);
  uint64_t halves[2] = {};
  std::memcpy(halves, info.FileId.Identifier, sizeof halves);
  EXPECT_EQ(id->file, halves[0]);
  EXPECT_EQ(id->file_high, halves[1]);
}
#endif

}  // namespace
}  // namespace tv::platform
