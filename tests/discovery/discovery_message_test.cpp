// The pure rules of discovery: beacon text and destinations, which SSDP datagrams get an answer.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "discovery/beacon_message.h"
#include "discovery/ssdp_message.h"
#include "discovery/udp_socket.h"
#include "platform/socket.h"

namespace tv {
namespace {

TEST(BeaconMessage, EncodesNamesAsJsonStrings) {
  struct Case {
    std::string name;
    std::string encoded;
  };
  const std::vector<Case> cases = {
      {"Living Room", R"("Living Room")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"back\\slash", R"("back\\slash")"},
      {"line\nfeed\ttab\x01", R"("line\nfeed\ttab\u0001")"},
      {"Küche 客厅", "\"Küche 客厅\""},
      {"a/b'c", R"("a/b'c")"},
      {"bad \xff utf-8", R"("")"},
      {"", R"("")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(json_string_or_empty(c.name), c.encoded);
    EXPECT_EQ(beacon_message(c.name, 8080, "192.168.1.37"),
              R"({"app":"Tessvane","protocol_version":"1.0","is_first_party":true,"device_name":)" + c.encoded +
                  R"(,"http_port":8080,"ip":"192.168.1.37"})");
  }
}

TEST(BeaconMessage, CarriesPortAndAddressAsGiven) {
  // 65535 shows that the top of the port range is written as a plain number.
  EXPECT_EQ(beacon_message("PC", 65535, "127.0.0.1"),
            R"({"app":"Tessvane","protocol_version":"1.0","is_first_party":true,"device_name":"PC",)"
            R"("http_port":65535,"ip":"127.0.0.1"})");
}

std::string repeated(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// Bytes in the character that starts at `at` (UTF-8).
std::size_t character_size(std::string_view text, std::size_t at) {
  // Starts one past the lead byte and skips continuation bytes, whose top two bits are 10 (masked
  // with 0xC0 they equal 0x80). For "x\xC3\xBC" at position 1 it returns 2.
  std::size_t end = at + 1;
  while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
  return end - at;
}

TEST(BeaconMessage, NameTooLongForOneDatagramIsCutBetweenCharactersToFitExactly) {
  const std::string ip = "192.168.1.37";
  // Everything but the name's characters: the rest of the object and the name's quotes.
  const std::size_t frame = beacon_message("", 8080, ip).size();
  // A name whose encoding adds exactly room bytes makes the message exactly MAX_BEACON_DATAGRAM
  // long. That is the boundary between the second and third cases.
  const std::size_t room = MAX_BEACON_DATAGRAM - frame;
  struct Case {
    const char* label;
    std::string name;
    bool cut;
  };
  // The multi-byte and escaped cases need a cut that splits neither a UTF-8 sequence nor an
  // escape. The two-letter start puts the three-byte boundaries off the usual offsets. In the last
  // case the backslash encodes to two bytes, so it no longer fits after room - 1 letters.
  const std::vector<Case> cases = {
      {"short", "Living Room", false},
      {"exactly fills the datagram", std::string(room, 'a'), false},
      {"one byte over", std::string(room + 1, 'a'), true},
      {"70,000 letters", std::string(70000, 'a'), true},
      {"two-byte characters", "x" + repeated("\xC3\xBC", 40000), true},
      {"three-byte characters, odd start", "ab" + repeated("\xE2\x82\xAC", 30000), true},
      {"four-byte characters", repeated("\xF0\x9F\x98\x80", 20000), true},
      {"quotes escaped to two bytes", repeated("\"", 40000), true},
      {"control characters escaped to six bytes", "a" + repeated("\x01", 15000), true},
      {"escape straddling the limit", std::string(room - 1, 'a') + "\\", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string message = beacon_message(c.name, 8080, ip);
    ASSERT_LE(message.size(), MAX_BEACON_DATAGRAM);
    const nlohmann::json parsed = nlohmann::json::parse(message);  // also proves the text is valid UTF-8
    EXPECT_EQ(parsed.at("http_port"), 8080);
    EXPECT_EQ(parsed.at("ip"), ip);
    const std::string sent = parsed.at("device_name").get<std::string>();
    if (!c.cut) {
      EXPECT_EQ(sent, c.name);
      continue;
    }
    ASSERT_LT(sent.size(), c.name.size());
    // The sent text must be a byte prefix of the name, so the cut only drops characters from the
    // end.
    EXPECT_EQ(c.name.compare(0, sent.size(), sent), 0) << "not the name's start";
    // As much as fits: the next character would not.
    const std::string next = c.name.substr(sent.size(), character_size(c.name, sent.size()));
    // Adding the next character's encoding, less its two quotes, must overshoot the limit, which
    // proves that the cut kept as much as fits. For example, with one byte free, a next ü needs
    // two bytes and overshoots.
    EXPECT_GT(message.size() + json_string_or_empty(next).size() - 2, MAX_BEACON_DATAGRAM);
  }

  // A name that cannot be encoded is sent empty, as a short one would be.
  EXPECT_EQ(beacon_message(std::string(70000, '\xff'), 8080, ip), beacon_message("", 8080, ip));
}

TEST(BeaconDestinations, SubnetBroadcastOnlyForDottedDecimalAddresses) {
  const std::vector<std::string> always = {"239.255.255.250", "255.255.255.255"};
  struct Case {
    std::string lan_ip;
    std::vector<std::string> extra;
  };
  // The subnet broadcast replaces the last octet with 255, so an address already ending in .255 is
  // sent to itself. Text that is not strict dotted decimal gets only the two fixed destinations: a
  // trailing space, a leading zero, or a NUL inside the string's length (which a C-string parser
  // would stop at).
  const std::vector<Case> cases = {
      {"192.168.1.37", {"192.168.1.255"}},
      {"127.0.0.1", {"127.0.0.255"}},
      {"10.77.0.255", {"10.77.0.255"}},
      {"169.254.3.4", {"169.254.3.255"}},
      {"", {}},
      {"fe80::1", {}},
      {"1.2.3", {}},
      {"1.2.3.4.5", {}},
      {"256.1.1.1", {}},
      {"1.2.3.4 ", {}},
      {"01.2.3.4", {}},
      {std::string("1.2.3.4\0junk", 12), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lan_ip);
    std::vector<std::string> expected = always;
    expected.insert(expected.end(), c.extra.begin(), c.extra.end());
    EXPECT_EQ(beacon_destinations(c.lan_ip), expected);
  }
}

TEST(Ipv4Text, StrictDottedDecimalTheSameOnEverySystem) {
  using Address = std::array<uint8_t, 4>;
  struct Case {
    std::string text;
    std::optional<Address> address;
  };
  // Leading zeros, signs, hex, whitespace and empty parts are all refused. The result therefore
  // does not depend on the platform's own address parser.
  const std::vector<Case> cases = {
      {"0.0.0.0", Address{0, 0, 0, 0}},
      {"255.255.255.255", Address{255, 255, 255, 255}},
      {"192.168.1.37", Address{192, 168, 1, 37}},
      {"10.0.100.9", Address{10, 0, 100, 9}},
      {"01.2.3.4", std::nullopt},
      {"1.2.3.00", std::nullopt},
      {"1.2.3.256", std::nullopt},
      {"1.2.3.1234", std::nullopt},
      {"1..3.4", std::nullopt},
      {"1.2.3.", std::nullopt},
      {".1.2.3", std::nullopt},
      {"1.2.3", std::nullopt},
      {"1.2.3.4.5", std::nullopt},
      {" 1.2.3.4", std::nullopt},
      {"+1.2.3.4", std::nullopt},
      {"1.2.3.-4", std::nullopt},
      {"0x1.2.3.4", std::nullopt},
      {"", std::nullopt},
      {std::string("1.2.3.4\0", 8), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_ipv4(c.text), c.address);
    if (c.address) {
      // Only accepted texts are turned back into text: each accepted form is canonical, so
      // formatting returns the same string.
      EXPECT_EQ(ipv4_text(*c.address), c.text);
    }
  }
}

// Over loopback: a datagram larger than the buffer arrives cut and marked, not
// as a failure, on every system (the SSDP responder skips it without pausing).
TEST(UdpSocket, DatagramLargerThanTheBufferIsMarkedNotFailed) {
  const UdpSocket receiver = UdpSocket::open();
  ASSERT_TRUE(receiver.valid());
  ASSERT_TRUE(bind_any_address(receiver, 0).ok());
  // The 10 s receive timeout makes a lost datagram fail the test instead of blocking it.
  ASSERT_TRUE(set_receive_timeout_ms(receiver, 10000).ok());
  const uint16_t port = platform::socket_local_port(receiver.fd());
  ASSERT_NE(port, 0);
  const UdpSocket sender = UdpSocket::open();
  ASSERT_TRUE(sender.valid());
  const Ipv4Endpoint to{{127, 0, 0, 1}, port};

  struct Case {
    std::size_t sent;
    std::size_t received;
    bool too_long;
  };
  // 2048 is the buffer size. Anything longer arrives as exactly 2048 bytes with too_long set,
  // while exactly 2048 fits and is not marked.
  const Case cases[] = {{3000, 2048, true}, {2049, 2048, true}, {2048, 2048, false}, {100, 100, false}};
  std::array<char, 2048> buffer{};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sent);
    std::string payload(c.sent, '\0');
    // A repeating a-to-z pattern lets the prefix comparison catch bytes out of place, which a
    // zero-filled payload would not.
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>('a' + i % 26);
    ASSERT_TRUE(send_datagram(sender, payload, to));
    const Result<ReceivedDatagram> got = receive_datagram(receiver, buffer);
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(got.value().size, c.received);
    EXPECT_EQ(got.value().too_long, c.too_long);
    EXPECT_EQ(std::string(buffer.data(), got.value().size), payload.substr(0, c.received));
  }
}

TEST(SsdpMatch, AnswersOnlyCapitalMSearchNamingATerm) {
  struct Case {
    std::string text;
    bool answered;
  };
  // Matching is case-sensitive and anchored: the datagram must start with M-SEARCH and contain an
  // accepted term anywhere after it, even in another header or with no separator. M-SEARCH alone,
  // a leading space or a NOTIFY gets no answer.
  const std::vector<Case> cases = {
      {"M-SEARCH * HTTP/1.1\r\nST: ssdp:all\r\n\r\n", true},
      {"M-SEARCH * HTTP/1.1\r\nST: upnp:rootdevice\r\n\r\n", true},
      {"M-SEARCH * HTTP/1.1\r\nST: urn:quillory-com:device:TessvaneServer:1\r\n\r\n", true},
      {"M-SEARCH * HTTP/1.1\r\nST: urn:x:device:TessvaneServer:1\r\n\r\n", true},
      {"M-SEARCH * HTTP/1.1\r\nST: quillory\r\n\r\n", true},
      {"M-SEARCH * HTTP/1.1\r\nST: x\r\nX-NOTE: upnp:rootdevice\r\n\r\n", true},
      {"M-SEARCHssdp:all", true},
      {"M-SEARCH", false},
      {"M-SEARC", false},
      {"", false},
      {"m-search * HTTP/1.1\r\nST: ssdp:all\r\n\r\n", false},
      {"M-Search * HTTP/1.1\r\nST: ssdp:all\r\n\r\n", false},
      {" M-SEARCH * HTTP/1.1\r\nST: ssdp:all\r\n\r\n", false},
      {"NOTIFY * HTTP/1.1\r\nNT: upnp:rootdevice\r\nNTS: ssdp:alive\r\n\r\n", false},
      {"M-SEARCH * HTTP/1.1\r\nST: SSDP:ALL\r\n\r\n", false},
      {"M-SEARCH * HTTP/1.1\r\nST: UPNP:ROOTDEVICE\r\n\r\n", false},
      {"M-SEARCH * HTTP/1.1\r\nST: urn:Quillory-com:device:tessvaneserver:1\r\n\r\n", false},
      {"M-SEARCH * HTTP/1.1\r\nST: urn:schemas-upnp-org:device:MediaServer:1\r\n\r\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(is_search_to_answer(c.text), c.answered);
  }
}

#ifdef _WIN32
// The SERVER line names the build's system, so the expected text uses the same switch.
#define SERVER_OS "Windows"
#else
#define SERVER_OS "Linux"
#endif

TEST(SsdpReply, NamesTheDescriptionOnTheLanAddressAndPort) {
  // LOCATION is built from the address and port given, and the USN repeats the port, so instances
  // on different ports are told apart.
  EXPECT_EQ(ssdp_reply("127.0.0.1", 8081),
            "HTTP/1.1 200 OK\r\n"
            "CACHE-CONTROL: max-age=1800\r\n"
            "EXT:\r\n"
            "LOCATION: http://127.0.0.1:8081/description.xml\r\n"
            "SERVER: Tessvane-Desktop/1.0 (" SERVER_OS ")\r\n"
            "ST: urn:quillory-com:device:TessvaneServer:1\r\n"
            "USN: uuid:tessvane-8081::urn:quillory-com:device:TessvaneServer:1\r\n"
            "\r\n");
}

}  // namespace
}  // namespace tv
