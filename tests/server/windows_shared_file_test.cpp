// Windows sharing rules: a file that another program keeps open for writing
// (a recording in progress) is still served, and the server's open does not
// stop that program from writing, renaming or deleting it.
#include <gtest/gtest.h>
#include <windows.h>

#include "live_server.h"
#include "private_network.h"
#include "raw_http.h"

namespace tv::test {
namespace {

struct Handle {
  HANDLE h = INVALID_HANDLE_VALUE;
  ~Handle() {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
};

class SharedFile : public testing::Test {
 protected:
  void SetUp() override {
    if (!in_private_network()) GTEST_SKIP() << "needs the private network of scripts/windows-test.sh";
    folder_ = dir_.path() / "rec";
    write_file(folder_ / "live.mp4", "first part|");
  }
  std::unique_ptr<LiveServer> start() {
    Config config;
    config.folders = {make_folder("f1", folder_.string(), "Recordings")};
    auto live = std::make_unique<LiveServer>(config);
    return live;
  }
  TempDir dir_;
  std::filesystem::path folder_;
};

TEST_F(SharedFile, WriterThatSharesOnlyReadingIsServed) {
  // The usual recorder: writing, letting others read but not write.
  Handle writer{CreateFileW((folder_ / "live.mp4").c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr)};
  ASSERT_NE(writer.h, INVALID_HANDLE_VALUE);
  SetFilePointer(writer.h, 0, nullptr, FILE_END);
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(writer.h, "second", 6, &written, nullptr));

  auto live = start();
  ASSERT_TRUE(live->server);
  const RawResponse whole = raw_request(live->port, "/media/f1/live.mp4");
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(whole.body, "first part|second");
  const RawResponse tail = raw_request(live->port, "/media/f1/live.mp4", {"Range: bytes=11-"});
  EXPECT_EQ(tail.status, 206);
  EXPECT_EQ(tail.body, "second");
}

TEST_F(SharedFile, WhileServedTheWriterStillWritesRenamesAndDeletes) {
  // Large enough that the server is still sending (its handle open) while the
  // client reads nothing past the headers.
  write_file(folder_ / "big.mp4", pattern_bytes(48u << 20, 3));
  Handle writer{CreateFileW((folder_ / "big.mp4").c_str(), GENERIC_WRITE | DELETE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr)};
  ASSERT_NE(writer.h, INVALID_HANDLE_VALUE);
  auto live = start();
  ASSERT_TRUE(live->server);

  RawConnection reading(live->port);
  ASSERT_TRUE(reading.connected());
  reading.send("GET /media/f1/big.mp4 HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(reading.read_response(/*head=*/true).status, 200);

  DWORD written = 0;
  SetFilePointer(writer.h, 0, nullptr, FILE_END);
  EXPECT_TRUE(WriteFile(writer.h, "more", 4, &written, nullptr)) << GetLastError();
  EXPECT_TRUE(MoveFileExW((folder_ / "big.mp4").c_str(), (folder_ / "done.mp4").c_str(), 0)) << GetLastError();
  EXPECT_TRUE(DeleteFileW((folder_ / "done.mp4").c_str())) << GetLastError();
}

}  // namespace
}  // namespace tv::test
