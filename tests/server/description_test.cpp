// The device description document over the wire.
#include <gtest/gtest.h>
#ifdef TV_HAVE_EXPAT
#include <expat.h>
#endif

#include <nlohmann/json.hpp>

#include "live_server.h"
#include "private_network.h"
#include "raw_http.h"
#include "common/unicode.h"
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

#ifdef TV_HAVE_EXPAT
// The friendly name as a real XML parser reads it; nullopt when the document is not well-formed.
std::optional<std::string> parsed_friendly_name(const std::string& doc) {
  struct Reading {
    bool inside = false;
    std::string name;
  } reading;
  XML_Parser parser = XML_ParserCreate(nullptr);
  XML_SetUserData(parser, &reading);
  XML_SetElementHandler(
      parser,
      [](void* data, const XML_Char* element, const XML_Char**) {
        static_cast<Reading*>(data)->inside = std::string_view(element) == "friendlyName";
      },
      [](void* data, const XML_Char*) { static_cast<Reading*>(data)->inside = false; });
  XML_SetCharacterDataHandler(parser, [](void* data, const XML_Char* text, int length) {
    auto* r = static_cast<Reading*>(data);
    if (r->inside) r->name.append(text, static_cast<size_t>(length));
  });
  const bool ok = XML_Parse(parser, doc.data(), static_cast<int>(doc.size()), 1) == XML_STATUS_OK;
  XML_ParserFree(parser);
  if (!ok) return std::nullopt;
  return reading.name;
}
#endif

TEST(Description, CharactersXmlForbidsAreLeftOutOfTheDocumentOnly) {
  if (!in_private_network()) GTEST_SKIP() << "needs a private network namespace (root)";
  Config config;
  LiveServer live(config);
  ASSERT_TRUE(live.server);
  struct Case {
    std::string name;
    std::string written;  // between the friendlyName tags
    std::string read;     // what an XML parser reads there (line ends normalised)
  };
  const Case cases[] = {
      {"PC\x01 one\x08", "PC one", "PC one"},
      {std::string("a\0b", 3) + "\x1B[31m\x1F", "ab[31m", "ab[31m"},
      {"tab\tLF\nCR\r.", "tab\tLF\nCR\r.", "tab\tLF\nCR\n."},
      {"\x7F\xC2\x85 kept", "\x7F\xC2\x85 kept", "\x7F\xC2\x85 kept"},  // allowed, if discouraged
      {"<\x02&>", "&lt;&amp;&gt;", "<&>"},
      // U+FFFE and U+FFFF go; U+FFFD, U+E000 and U+10FFFF stay.
      {"\xEF\xBF\xBE\xEF\xBF\xBF\xEF\xBF\xBD\xEE\x80\x80\xF4\x8F\xBF\xBF", "\xEF\xBF\xBD\xEE\x80\x80\xF4\x8F\xBF\xBF",
       "\xEF\xBF\xBD\xEE\x80\x80\xF4\x8F\xBF\xBF"},
      // Not UTF-8 (an encoded surrogate, a lone continuation byte): cannot come
      // from the settings or a command, and is left out all the same.
      {"x\xED\xA0\x80y\x80z", "xyz", "xyz"},
      {"\x01\x02", "", ""},
  };
  for (const Case& c : cases) {
    live.state->config.lock()->device_name = c.name;
    const RawResponse r = raw_request(live.port, "/description.xml");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, document(c.written));
#ifdef TV_HAVE_EXPAT
    EXPECT_EQ(parsed_friendly_name(r.body), c.read) << r.body;
#endif
    // Everywhere else the name is the one the user typed.
    EXPECT_EQ(live.state->config.lock()->device_name, c.name);
    if (is_valid_utf8(c.name)) {
      const auto catalogue = nlohmann::json::parse(raw_request(live.port, "/api/libraries").body);
      EXPECT_EQ(catalogue["device_name"], c.name);
    }
  }
}

}  // namespace
}  // namespace tv::test
