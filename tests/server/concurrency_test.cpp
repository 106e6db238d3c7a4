// Transfers run side by side: a stalled or long download holds up nobody, and
// a client that leaves mid-transfer harms nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <future>

#include "curl_client.h"
#include "live_server.h"
#include "private_network.h"
#include "raw_http.h"

namespace tv::test {
namespace {

constexpr uint64_t BIG = 256ull << 20;  // far more than the socket buffers hold

class Concurrency : public testing::Test {
 protected:
  void SetUp() override {
    if (!in_private_network()) GTEST_SKIP() << "needs a private network namespace (root)";
    const auto big = dir_.path() / "big.mkv";
    write_file(big, "");
    // Sparse, so it costs no disk; a marker at a known place checks the range.
    const int fd = ::open(big.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(BIG)), 0);
    ASSERT_EQ(::pwrite(fd, "MARK", 4, 200 << 20), 4);
    ::close(fd);
    Config config;
    config.folders = {make_folder("f1", dir_.str(), "Big")};
    live_ = std::make_unique<LiveServer>(config);
    ASSERT_TRUE(live_->server);
  }
  TempDir dir_;
  std::unique_ptr<LiveServer> live_;
};

TEST_F(Concurrency, StalledTransferDoesNotBlockOthers) {
  RawConnection stalled(live_->port);
  stalled.send("GET /media/f1/big.mkv HTTP/1.1\r\nHost: x\r\n\r\n");
  const RawResponse head = stalled.read_response(true);
  ASSERT_EQ(head.status, 200);
  EXPECT_EQ(head.header("Content-Length"), std::to_string(BIG));
  // The stalled client reads nothing more; others are answered meanwhile.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(raw_request(live_->port, "/api/ping").body, "{\"ok\":true}");
  const RawResponse range =
      raw_request(live_->port, "/media/f1/big.mkv", {"Range: bytes=209715200-209715203"});
  EXPECT_EQ(range.status, 206);
  EXPECT_EQ(range.body, "MARK");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(Concurrency, TwoFullTransfersAtOnce) {
  auto fetch = [&] {
    CurlClient curl;
    const CurlResult r = curl.get(live_->url("/media/f1/big.mkv"));
    return std::make_pair(r.status, r.body.size());
  };
  auto first = std::async(std::launch::async, fetch);
  auto second = std::async(std::launch::async, fetch);
  EXPECT_EQ(first.get(), std::make_pair(200L, static_cast<size_t>(BIG)));
  EXPECT_EQ(second.get(), std::make_pair(200L, static_cast<size_t>(BIG)));
}

TEST_F(Concurrency, ClientLeavingMidTransfer) {
  for (int i = 0; i < 3; ++i) {
    RawConnection leaver(live_->port);
    leaver.send("GET /media/f1/big.mkv HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_EQ(leaver.read_response(true).status, 200);
  }  // each closes with the transfer under way
  EXPECT_EQ(raw_request(live_->port, "/api/ping").status, 200);
}

}  // namespace
}  // namespace tv::test
