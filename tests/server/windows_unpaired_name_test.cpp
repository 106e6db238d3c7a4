// Names with an unpaired surrogate, which NTFS allows and UTF-8 cannot hold:
// the catalogues walk into such a directory by its own name and list its
// videos, and nothing in the server tries to convert the name back.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "live_server.h"
#include "private_network.h"
#include "raw_http.h"

namespace tv::test {
namespace {

TEST(UnpairedSurrogateNames, CataloguesListWhatIsInside) {
  if (!in_private_network()) GTEST_SKIP() << "needs the private network of scripts/windows-test.sh";
  TempDir dir;
  const std::filesystem::path folder = dir.path() / "share";
  write_file(folder / "plain.mp4", "plain");
  const std::filesystem::path odd = folder / std::wstring(L"odd\xD800");
  if (!CreateDirectoryW(odd.c_str(), nullptr)) GTEST_SKIP() << "no such names on this file system";
  write_file(odd / "inside.mp4", "inside");
  write_file(folder / std::wstring(L"odd\xDC00.mkv"), "odd file");

  Config config;
  config.folders = {make_folder("f1", folder.string(), "Share")};
  LiveServer live(config);
  ASSERT_TRUE(live.server);
  for (const char* target : {"/api/tree", "/api/libraries"}) {
    SCOPED_TRACE(target);
    const RawResponse r = raw_request(live.port, target);
    EXPECT_EQ(r.status, 200);
    EXPECT_NE(r.body.find("\"name\":\"inside.mp4\",\"size\":6"), std::string::npos) << r.body;
    EXPECT_NE(r.body.find("\"name\":\"plain.mp4\",\"size\":5,\"url\":\"/media/f1/plain.mp4\""), std::string::npos)
        << r.body;
  }
  EXPECT_EQ(raw_request(live.port, "/media/f1/plain.mp4").body, "plain");
}

}  // namespace
}  // namespace tv::test
