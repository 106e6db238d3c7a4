// The pure text rules: Range values, percent coding, XML escaping, name order.
#include <gtest/gtest.h>

#include <optional>

#include "server/byte_range.h"
#include "server/catalogue.h"
#include "server/description.h"
#include "server/media.h"
#include "server/percent_codec.h"

namespace tv {
namespace {

TEST(ParseRange, EdgesBeyondTheWireTable) {
  struct Case {
    const char* value;
    uint64_t size;
    std::optional<ByteRange> expected;
  };
  const Case cases[] = {
      {"bytes=0-0", 1, ByteRange{0, 0}},
      {"bytes=-1", 1, ByteRange{0, 0}},
      {"bytes=-1000", 1000, ByteRange{0, 999}},
      {"bytes=18446744073709551615-", 1000, std::nullopt},
      {"bytes=0-18446744073709551615", 1000, ByteRange{0, 999}},
      {"bytes=0-18446744073709551616", 1000, std::nullopt},  // 2^64
      {"bytes=++1-2", 1000, std::nullopt},
      {"bytes=+-2", 1000, std::nullopt},
      {"bytes=-+5", 1000, ByteRange{995, 999}},
      {"bytes=--5", 1000, std::nullopt},
      {"bytes=", 1000, std::nullopt},
      {"bytes=-", 1000, std::nullopt},
      {"\xC2\xA0" "bytes=1-2\xE3\x80\x80", 1000, ByteRange{1, 2}},  // Unicode white space trimmed
      {"bytes=1-2\xFF", 1000, std::nullopt},
      {"bytes=0-1", 0, std::nullopt},
      {"bytes=\t5\t-\t6\t", 1000, ByteRange{5, 6}},
      {"bytes = 0-1", 1000, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(parse_range(c.value, c.size), c.expected);
  }
}

TEST(PercentCoding, DecodeKeepsWhatIsNotAnEscape) {
  const std::pair<const char*, const char*> cases[] = {
      {"Season%201%2FEp%2001.mkv", "Season 1/Ep 01.mkv"},
      {"a%5Cb", "a\\b"},
      {"a+b", "a+b"},
      {"%zz.mp4", "%zz.mp4"},
      {"%%41", "%A"},
      {"%4z", "%4z"},
      {"abc%", "abc%"},
      {"abc%4", "abc%4"},
      {"%c3%A9", "\xC3\xA9"},
      {"%E9t%E9.mp4", "\xE9t\xE9.mp4"},  // decoded even when the bytes are not UTF-8
      {"%2e%2e%2Fx", "../x"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(percent_decode_path(in), out) << in;
}

TEST(PercentCoding, EncodeRoundTripsThroughDecode) {
  EXPECT_EQ(percent_encode_path("a+b (1).mp4").text, "a%2Bb%20%281%29.mp4");
  EXPECT_EQ(percent_encode_path("100%/\xC3\xA9").text, "100%25%2F%C3%A9");
  EXPECT_FALSE(percent_encode_path("Az09-._~").changed);
  EXPECT_TRUE(percent_encode_path("a b").changed);
  const std::string name = "S\xC3\xA9rie 1/\xE6\x98\xA0\xE7\x94\xBB #2 [x]&y.mkv";
  EXPECT_EQ(percent_decode_path(percent_encode_path(name).text), name);
}

TEST(EscapeXml, FourEntitiesOnly) {
  EXPECT_EQ(escape_xml_text("&<>\"'"), "&amp;&lt;&gt;&quot;'");
  EXPECT_EQ(escape_xml_text("a&amp;b"), "a&amp;amp;b");
  EXPECT_EQ(escape_xml_text("K\xC3\xBC" "che\t"), "K\xC3\xBC" "che\t");
}

TEST(MediaTypes, ByLowerCasedExtension) {
  EXPECT_EQ(media_type_for("/x/clip.MP4"), "video/mp4");
  EXPECT_EQ(media_type_for("/x/clip.M4v"), "video/mp4");
  EXPECT_EQ(media_type_for("/x/a.b/clip"), "application/octet-stream");
  EXPECT_EQ(media_type_for("/x/.mkv"), "application/octet-stream");
  EXPECT_EQ(media_type_for("/x/clip.\xFF"), "application/octet-stream");
  EXPECT_EQ(media_type_for("/x/clip.MPEG"), "video/mpeg");
}

TEST(CompareNames, LowerCaseBytes) {
  EXPECT_TRUE(compare_names("10.mp4", "9.mp4"));
  EXPECT_TRUE(compare_names("9.mp4", "_x.mp4"));
  EXPECT_TRUE(compare_names("_x.mp4", "A.mp4"));
  EXPECT_TRUE(compare_names("A.mp4", "b.mp4"));
  EXPECT_TRUE(compare_names("z.mp4", "\xC3\x89t\xC3\xA9.mp4"));  // É after ASCII
  EXPECT_FALSE(compare_names("Movie.mp4", "movie.mp4"));
  EXPECT_FALSE(compare_names("movie.mp4", "Movie.mp4"));
  EXPECT_TRUE(compare_names("ab", "abc"));
}

}  // namespace
}  // namespace tv
