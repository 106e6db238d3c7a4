// The device description document over the wire.
#include <gtest/gtest.h>

#include "live_server.h"
#include "private_network.h"
#include "raw_http.h"
#include "server/device_type.h"

namespace tv::test {
namespace {

std::string document(const std::string& friendly) {
  return "<?xml version=\"1.0\"?>\n"
         "<root xmlns=\"urn:schemas-upnp-org:device-1-0\">\n"
         "<specVersion><major>1</major><minor>0</minor></specVersion>\n"
         "<device>\n"
         "<deviceType>urn:quillory-com:device:TessvaneServer:1</deviceType>\n"
         "<friendlyName>" + friendly + "</friendlyName>\n"
         "<manufacturer>Quillory Systems</manufacturer>\n"
         "<modelName>Tessvane Host</modelName>\n"
         "<modelNumber>1.0</modelNumber>\n"
         "<isFirstPartyTessvane>true</isFirstPartyTessvane>\n"
         "<UDN>uuid:tessvane-host</UDN>\n"
         "</device>\n"
         "</root>\n";
}

TEST(Description, ThirteenLinesWithTheCurrentName) {
  if (!in_private_network()) GTEST_SKIP() << "needs a private network namespace (root)";
  EXPECT_EQ(DEVICE_TYPE, "urn:quillory-com:device:TessvaneServer:1");
  Config config;
  config.device_name = "Living Room";
  LiveServer live(config);
  ASSERT_TRUE(live.server);
  const RawResponse r = raw_request(live.port, "/description.xml");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.header("Content-Type"), "application/xml");
  EXPECT_EQ(r.count("Content-Type"), 1u);
  EXPECT_EQ(r.body, document("Living Room"));

  // Built afresh for every request.
  const std::pair<const char*, const char*> names[] = {
      {"&<>\"'", "&amp;&lt;&gt;&quot;'"},
      {"a&amp;b", "a&amp;amp;b"},
      {"Wohnzimmer K\xC3\xBC" "che", "Wohnzimmer K\xC3\xBC" "che"},
  };
  for (const auto& [name, escaped] : names) {
    live.state->config.lock()->device_name = name;
    EXPECT_EQ(raw_request(live.port, "/description.xml").body, document(escaped));
  }
}

}  // namespace
}  // namespace tv::test
