// Only http(s) links are opened, and they reach the default handler as one argument.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "app/commands/open_url.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"

namespace tv {
namespace {

TEST(OpenUrl, RefusesEverythingButHttpAndHttps) {
  for (const char* url : {"javascript:alert(1)", "file:///etc/passwd", "ftp://example.com/", "HTTP://example.com",
                          "Https://example.com", "mailto:someone@example.com", "", " https://example.com",
                          "http:/example.com", "http:example.com", "https:", "data:text/html,hi"}) {
    Status opened = open_url(url);
    ASSERT_FALSE(opened.ok()) << url;
    EXPECT_EQ(opened.error(), "only http(s) links are allowed") << url;
  }
}

TEST(OpenUrl, AcceptsTheTwoSchemesFollowedByAnything) {
  for (const char* url : {"http://", "https://", "https://example.com/?a=1&b=2|x;$(id)", "http://[::1]:8080/"})
    EXPECT_TRUE(is_allowed_link(url)) << url;
}

// A default https handler that records its arguments, registered in a private XDG tree.
TEST(OpenUrl, HandsTheLinkToTheDefaultHandlerAsOneArgument) {
  test::TempDir dir;
  const auto record = dir.path() / "args.txt";
  const auto handler = dir.path() / "record-args";
  test::write_file(handler, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + record.string() +
                                ".tmp\"\nmv \"" + record.string() + ".tmp\" \"" + record.string() + "\"\n");
  std::filesystem::permissions(handler, std::filesystem::perms::owner_all);
  test::write_file(dir.path() / "data" / "applications" / "tv-record.desktop",
                   "[Desktop Entry]\nType=Application\nName=Record\nExec=" + handler.string() +
                       " %u\nMimeType=x-scheme-handler/https;\nNoDisplay=true\n");
  test::write_file(dir.path() / "config" / "mimeapps.list",
                   "[Default Applications]\nx-scheme-handler/https=tv-record.desktop\n");
  setenv("XDG_DATA_HOME", (dir.path() / "data").c_str(), 1);
  setenv("XDG_DATA_DIRS", (dir.path() / "none").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (dir.path() / "config").c_str(), 1);
  setenv("XDG_CONFIG_DIRS", (dir.path() / "none").c_str(), 1);
  setenv("XDG_CURRENT_DESKTOP", "", 1);
  setenv("GIO_USE_VFS", "local", 1);

  const std::string url = "https://example.com/a b?x=1&y=2|touch " + (dir.path() / "pwned").string() + ";$(id)'\"";
  Status opened = open_url(url);
  ASSERT_TRUE(opened.ok()) << opened.error();

  // The handler runs on its own; the command does not wait for it.
  for (int i = 0; i < 600 && !std::filesystem::exists(record); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  auto got = test::read_file(record);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, url + "\n");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "pwned"));
}

}  // namespace
}  // namespace tv
