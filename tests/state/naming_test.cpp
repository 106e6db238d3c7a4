// A new folder's name and id, and the default device name.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <string>

#include "state/config.h"
#include "platform/clock.h"

namespace tv {
namespace {

struct NameCase {
  const char* path;
  const char* name;
};

class FolderName : public ::testing::TestWithParam<NameCase> {};

TEST_P(FolderName, FromPath) { EXPECT_EQ(folder_name_for_path(GetParam().path), GetParam().name) << GetParam().path; }

INSTANTIATE_TEST_SUITE_P(
    Windows, FolderName,
    ::testing::Values(NameCase{"D:\\Videos", "Videos"}, NameCase{"D:\\Videos\\", "Videos"},
                      NameCase{"D:\\Videos\\.", "Videos"}, NameCase{"D:\\Videos\\\\\\", "Videos"},
                      NameCase{"D:/Films/Kids//", "Kids"}, NameCase{"D:\\", "D:\\"}, NameCase{"D:", "D:"},
                      NameCase{"D:Videos", "Videos"}, NameCase{"D:.", "D:."}, NameCase{"\\", "\\"},
                      NameCase{"\\\\nas\\share", "\\\\nas\\share"}, NameCase{"\\\\nas\\share\\", "\\\\nas\\share\\"},
                      NameCase{"\\\\nas\\share\\Movies", "Movies"}, NameCase{"//nas/share/Movies/", "Movies"},
                      NameCase{"\\\\nas", "nas"}, NameCase{"\\\\?\\C:\\", "\\\\?\\C:\\"},
                      NameCase{"\\\\?\\C:\\Videos", "Videos"}, NameCase{"\\\\?\\UNC\\nas\\share", "\\\\?\\UNC\\nas\\share"},
                      NameCase{"\\\\?\\UNC\\nas\\share\\Clips", "Clips"}, NameCase{"\\\\.\\PIPE\\x", "x"},
                      NameCase{"D:\\Videos\\..", "D:\\Videos\\.."}, NameCase{"..", ".."}, NameCase{".", "."},
                      NameCase{".\\", ".\\"}, NameCase{".\\Videos", "Videos"}, NameCase{"Videos", "Videos"},
                      NameCase{"", ""}, NameCase{"D:\\Vid\xC3\xA9os", "Vid\xC3\xA9os"},
                      NameCase{"D:\\a.b", "a.b"}, NameCase{"D:\\...", "..."}));

INSTANTIATE_TEST_SUITE_P(Posix, FolderName,
                         ::testing::Values(NameCase{"/home/u/Videos/", "Videos"}, NameCase{"/home/u/Videos", "Videos"},
                                           NameCase{"/home/u/Videos/.", "Videos"}, NameCase{"/", "/"},
                                           NameCase{"//", "//"}, NameCase{"/home/..", "/home/.."},
                                           NameCase{"./clips", "clips"}, NameCase{"/.hidden", ".hidden"}));

TEST(FolderId, FromTheClock) {
  const uint64_t epoch = platform::TICKS_1601_TO_1970;
  EXPECT_EQ(folder_id_from_ticks(0), "f0");
  EXPECT_EQ(folder_id_from_ticks(epoch - 1), "f0");
  EXPECT_EQ(folder_id_from_ticks(epoch), "f0");
  EXPECT_EQ(folder_id_from_ticks(epoch + 1), "f100");
  EXPECT_EQ(folder_id_from_ticks(epoch + 9'999'999), "f999999900");
  EXPECT_EQ(folder_id_from_ticks(epoch + 10'000'000), "f1000000000");
  EXPECT_EQ(folder_id_from_ticks(epoch + 10'000'001), "f1000000100");
  EXPECT_EQ(folder_id_from_ticks(epoch + 17'000'000'000'000'005ULL), "f1700000000000000500");
  // Beyond 64 bits of nanoseconds.
  EXPECT_EQ(folder_id_from_ticks(UINT64_MAX), "f1833029933770955161500");
}

TEST(FolderId, NowEndsInHundredsAndGrows) {
  const std::string first = new_folder_id();
  ASSERT_GE(first.size(), 20u);
  EXPECT_EQ(first.front(), 'f');
  EXPECT_EQ(first.substr(first.size() - 2), "00");
  EXPECT_LE(first, new_folder_id());
}

#ifndef _WIN32
// Runs default_device_name in a child with its own host name (a private UTS
// namespace, so the machine's name is untouched).
std::string device_name_with_host(const std::string& host) {
  int fds[2];
  if (pipe(fds) != 0) return "<pipe failed>";
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    std::string result = "<cannot set host name>";
    if (unshare(CLONE_NEWUTS) == 0 && sethostname(host.data(), host.size()) == 0) result = default_device_name();
    (void)!write(fds[1], result.data(), result.size());
    _exit(0);
  }
  close(fds[1]);
  std::string out;
  char buffer[256];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
  close(fds[0]);
  waitpid(pid, nullptr, 0);
  return out;
}

TEST(DeviceName, FromTheHostName) {
  if (geteuid() != 0) GTEST_SKIP() << "setting a host name in a private namespace needs root";
  const struct {
    std::string host;
    std::string expected;
  } cases[] = {
      {"workstation", "workstation"},
      {"  pc  ", "  pc  "},                       // surrounding spaces are kept
      {"   ", "Tessvane Host"},                   // only spaces: blank
      {"\t\n", "Tessvane Host"},                  // any White_Space
      {"\xC2\xA0\xE3\x80\x80", "Tessvane Host"},  // no-break and ideographic space are White_Space
      {"\xE2\x80\x8B", "\xE2\x80\x8B"},           // zero-width space is not
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"bad\xFF", "bad\xEF\xBF\xBD"},  // not UTF-8: replaced
  };
  for (const auto& c : cases) EXPECT_EQ(device_name_with_host(c.host), c.expected) << c.host;
}

#endif

TEST(DeviceName, DefaultsUseIt) {
  const Config defaults = default_config();
  EXPECT_EQ(defaults.device_name, default_device_name());
  EXPECT_TRUE(defaults.folders.empty());
  EXPECT_EQ(defaults.release_notes_seen, std::nullopt);
}

}  // namespace
}  // namespace tv
