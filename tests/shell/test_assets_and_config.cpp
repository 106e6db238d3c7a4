#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>

#include "config/embedded.h"
#ifdef TESSVANE_HAVE_UPDATER
#include "shell/updater/updater.h"
#endif

namespace tv::shell {
namespace {

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  EXPECT_TRUE(in) << p;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(Assets, PageScriptAndStylesheetComeBackByteForByte) {
  const std::filesystem::path dist = TV_UI_DIST;
  const auto table = config::embedded_assets();
  auto page = lookup_asset(table, "/index.html");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->bytes, read_file(dist / "index.html"));
  EXPECT_EQ(page->mime_type, "text/html");

  // Whatever the page refers to is in the table too, as built.
  const std::regex ref(R"re((?:src|href)="\.?(/assets/[^"]+)")re");
  int refs = 0;
  for (std::sregex_iterator it(page->bytes.begin(), page->bytes.end(), ref), end; it != end; ++it) {
    const std::string path = (*it)[1];
    auto asset = lookup_asset(table, path);
    ASSERT_TRUE(asset) << path;
    EXPECT_EQ(asset->bytes, read_file(dist / path.substr(1))) << path;
    ++refs;
  }
  EXPECT_GE(refs, 2);
  // One page, one script, one stylesheet, each stored compressed.
  EXPECT_EQ(table.size(), 3u);
  for (const auto& a : table) EXPECT_LT(a.compressed_size, a.size + 64) << a.path;
}

TEST(Assets, RequestPathsAndTypes) {
  const auto table = config::embedded_assets();
  EXPECT_EQ(asset_request_path(""), "/index.html");
  EXPECT_EQ(asset_request_path("/"), "/index.html");
  EXPECT_EQ(asset_request_path("/index.html?x=1#top"), "/index.html");
  EXPECT_FALSE(lookup_asset(table, "/missing.js"));
  EXPECT_FALSE(lookup_asset(table, "/../index.html"));
  EXPECT_EQ(mime_type_for("/assets/index.js"), "text/javascript");
  EXPECT_EQ(mime_type_for("/assets/style.css"), "text/css");
  EXPECT_EQ(mime_type_for("/blob"), "application/octet-stream");
}

TEST(BuildConfiguration, IdentityWindowAndUpdater) {
  auto parsed = parse_build_config(config::build_config_json());
  ASSERT_TRUE(parsed) << parsed.error();
  const auto& c = parsed.value();
  EXPECT_EQ(c.product_name, "Tessvane");
  EXPECT_EQ(c.version, "1.0.8");
  EXPECT_EQ(c.identifier, "com.quillory.tessvane");
  EXPECT_EQ(c.package_name, "tessvane");
  EXPECT_EQ(c.package_description, "Tessvane Desktop — zero-config media server for Quillory VR");
  EXPECT_EQ(c.package_author, "Quillory Systems");
  ASSERT_EQ(c.windows.size(), 1u);
  const auto& w = c.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.title, "Tessvane Desktop");
  EXPECT_EQ(w.width, 820.0);
  EXPECT_EQ(w.height, 540.0);
  EXPECT_TRUE(w.center);
  EXPECT_FALSE(w.resizable);
  EXPECT_FALSE(w.decorations);
  EXPECT_TRUE(w.transparent);
  EXPECT_TRUE(w.visible);
  EXPECT_TRUE(w.drag_drop_enabled);
  ASSERT_EQ(c.updater.endpoints.size(), 1u);
  EXPECT_TRUE(c.updater.endpoints[0].starts_with("https://"));
  EXPECT_TRUE(c.updater.endpoints[0].ends_with("/tessvane/latest.json"));
  EXPECT_EQ(c.updater.pubkey.size(), 152u);
#ifdef TESSVANE_HAVE_UPDATER
  // The updater reads its own copy of these settings; they must agree.
  const auto updater = default_updater_config();
  EXPECT_EQ(updater.endpoint, c.updater.endpoints[0]);
  EXPECT_EQ(updater.pubkey, c.updater.pubkey);
  EXPECT_EQ(updater.current_version, c.version);
#endif
  auto ctx = config::generate_context();
  ASSERT_TRUE(ctx) << ctx.error();
  EXPECT_EQ(ctx.value().default_window_icon.rgba.size(), 1024u);
}

TEST(BuildConfiguration, BrokenTextIsAnError) {
  EXPECT_FALSE(parse_build_config("{"));
  EXPECT_FALSE(parse_build_config(R"({"productName": 1, "version": "1", "identifier": "x"})"));
  EXPECT_FALSE(make_context(R"({"productName":"a","version":"1","identifier":"x",
      "capabilities":[{"windows":["main"],"permissions":["core:window:allow-teleport"]}]})",
                            {}, Icon{}));
}

}  // namespace
}  // namespace tv::shell
