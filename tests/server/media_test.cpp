// Media streaming over a real connection: path decoding and refusals, the
// Content-Type table, and every Range form (a refusal always gives 200).
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <optional>

#include "curl_client.h"
#include "live_server.h"
#include "private_network.h"
#include "raw_http.h"

namespace tv::test {
namespace {

// The Content-Type every 400 and 404 answer below must carry.
constexpr const char* TEXT = "text/plain; charset=UTF-8";

// Each test gets a fresh directory tree and its own server; SetUp skips before anything is created
// outside a private network namespace.
class Media : public testing::Test {
 protected:
  void SetUp() override {
    if (!in_private_network()) GTEST_SKIP() << "needs a private network namespace (root)";
    const auto f1 = dir_.path() / "one";
    // Two seeds give the two clips different bytes, so serving the wrong file shows up in any body
    // comparison.
    clip_ = pattern_bytes(1000, 1);
    sub_clip_ = pattern_bytes(1000, 2);
    write_file(f1 / "clip.mp4", clip_);
    write_file(f1 / "sub" / "clip.mkv", sub_clip_);
    write_file(f1 / "empty.mp4", "");
    write_file(f1 / "upper.MP4", "upper case");
    write_file(f1 / "notes.txt", "notes");
    // Names holding a literal percent sign: requested as %zz (not an escape) and with %25, they
    // show that a bad escape is passed through as written and that decoding happens only once.
    write_file(f1 / "%zz.mp4", "literal zz");
    write_file(f1 / "%E9t%E9.mp4", "literal e9");
    // This file exists, so the 400 its name gets shows that the refusal depends on the name alone.
    write_file(f1 / "My..Movie.mp4", "dots");
#ifndef _WIN32
    ::mkfifo((f1 / "pipe.mp4").c_str(), 0600);
#endif
    // The disabled folder holds a real clip.mp4, so its 404 comes from the disabled flag, not a
    // missing file.
    write_file(dir_.path() / "two" / "clip.mp4", "disabled");

    Config config;
    // f1 must stay first: RemovedFolderStopsBeingServed disables it through folders[0].
    config.folders = {make_folder("f1", f1.string(), "One"),
                      make_folder("f2", (dir_.path() / "two").string(), "Two", false),
                      // Not folder paths: relative to wherever the server runs, or nothing at all.
                      make_folder("fr", std::filesystem::relative(f1).string(), "Relative"),
                      make_folder("fe", "", "Empty")};
    // The server is started only after every file exists.
    live_ = std::make_unique<LiveServer>(config);
    ASSERT_TRUE(live_->server);
  }
  // dir_ is declared before live_, so live_ is destroyed first and the server stops before its
  // folder tree is removed.
  TempDir dir_;
  std::string clip_, sub_clip_;
  std::unique_ptr<LiveServer> live_;
};

// A nullopt content_range requires the answer to have no Content-Range header at all.
struct MediaCase {
  std::string target;
  std::vector<std::string> headers;
  int status;
  std::string content_type;
  std::optional<std::string> content_range;
  std::string body;
};

// Each case is one request on a fresh connection; the status, Content-Type, Content-Range and
// whole body must all match.
TEST_F(Media, TargetsRangesAndRefusals) {
  const std::string whole = clip_;
  // Lengths are counted, range ends are inclusive: part(10, 11) is bytes 10 to 20, matching "bytes
  // 10-20/1000".
  auto part = [&](size_t start, size_t length) { return clip_.substr(start, length); };
  const std::string mp4 = "video/mp4";
  // Traced for the 1000-byte clip: 500-5000 has its end clamped to 999; -200 takes the last 200,
  // 800-999; -5000 asks for more than the file and gets all of it. Refused: -0, a start at or past
  // the size (1000-), a reversed range, several ranges, a unit spelled Bytes, a number too large,
  // and a second Range header even when it is valid. The header name itself is matched in any
  // case. An empty file refuses even 0-.
  const std::vector<MediaCase> cases = {
      {"/media/f1/clip.mp4", {}, 200, mp4, std::nullopt, whole},
      {"/media/f1/sub%2Fclip.mkv", {}, 200, "video/x-matroska", std::nullopt, sub_clip_},
      {"/media/f1/sub/clip.mkv", {}, 200, "video/x-matroska", std::nullopt, sub_clip_},
      {"/media/f1/sub%5Cclip.mkv", {}, 200, "video/x-matroska", std::nullopt, sub_clip_},
      // Ranges that are honoured.
      {"/media/f1/clip.mp4", {"Range: bytes=0-"}, 206, mp4, "bytes 0-999/1000", whole},
      {"/media/f1/clip.mp4", {"Range: bytes=0-499"}, 206, mp4, "bytes 0-499/1000", part(0, 500)},
      {"/media/f1/clip.mp4", {"Range: bytes=500-5000"}, 206, mp4, "bytes 500-999/1000", part(500, 500)},
      {"/media/f1/clip.mp4", {"Range: bytes=-200"}, 206, mp4, "bytes 800-999/1000", part(800, 200)},
      {"/media/f1/clip.mp4", {"Range: bytes=-5000"}, 206, mp4, "bytes 0-999/1000", whole},
      {"/media/f1/clip.mp4", {"Range: bytes=+10-20"}, 206, mp4, "bytes 10-20/1000", part(10, 11)},
      {"/media/f1/clip.mp4", {"Range: bytes= +10-20"}, 206, mp4, "bytes 10-20/1000", part(10, 11)},
      {"/media/f1/clip.mp4", {"Range: bytes=+10 - 20"}, 206, mp4, "bytes 10-20/1000", part(10, 11)},
      {"/media/f1/clip.mp4", {"Range: bytes=+10-20 "}, 206, mp4, "bytes 10-20/1000", part(10, 11)},
      {"/media/f1/clip.mp4", {"range: bytes=999-"}, 206, mp4, "bytes 999-999/1000", part(999, 1)},
      {"/media/f1/clip.mp4", {"RANGE: bytes=1-1"}, 206, mp4, "bytes 1-1/1000", part(1, 1)},
      {"/media/f1/sub/clip.mkv", {"Range: bytes=10-19"}, 206, "video/x-matroska", "bytes 10-19/1000",
       sub_clip_.substr(10, 10)},
      // Ranges that are refused: the whole file, never 416.
      {"/media/f1/clip.mp4", {"Range: bytes=-0"}, 200, mp4, std::nullopt, whole},
      {"/media/f1/clip.mp4", {"Range: bytes=1000-"}, 200, mp4, std::nullopt, whole},
      {"/media/f1/clip.mp4", {"Range: bytes=700-100"}, 200, mp4, std::nullopt, whole},
      {"/media/f1/clip.mp4", {"Range: bytes=0-99,200-299"}, 200, mp4, std::nullopt, whole},
      {"/media/f1/clip.mp4", {"Range: bytes=10"}, 200, mp4, std::nullopt, whole},
      {"/media/f1/clip.mp4", {"Range: bytes=abc"}, 200, mp4, std::nullopt, whole},
      {"/media/f1/clip.mp4", {"Range: Bytes=0-1"}, 200, mp4, std::nullopt, whole},
      {"/media/f1/clip.mp4", {"Range: bytes=99999999999999999999-"}, 200, mp4, std::nullopt, whole},
      {"/media/f1/clip.mp4", {"Range: bytes=1 0-20"}, 200, mp4, std::nullopt, whole},
      {"/media/f1/clip.mp4", {"Range: bytes=x", "Range: bytes=0-9"}, 200, mp4, std::nullopt, whole},
      {"/media/f1/empty.mp4", {"Range: bytes=0-"}, 200, mp4, std::nullopt, ""},
      // Content-Type by the lower-cased extension; any file in the folder is served.
      {"/media/f1/upper.MP4", {}, 200, mp4, std::nullopt, "upper case"},
      {"/media/f1/notes.txt", {}, 200, "application/octet-stream", std::nullopt, "notes"},
      {"/media/f1/%zz.mp4", {}, 200, mp4, std::nullopt, "literal zz"},
      {"/media/f1/%25E9t%25E9.mp4", {}, 200, mp4, std::nullopt, "literal e9"},
      // Parent steps, in any spelling and before the folder lookup.
      {"/media/f1/My..Movie.mp4", {}, 400, TEXT, std::nullopt, "Bad request"},
      {"/media/f1/%2e%2e%2Fx.mp4", {}, 400, TEXT, std::nullopt, "Bad request"},
      {"/media/zz/../x", {}, 400, TEXT, std::nullopt, "Bad request"},
      // Not inside the folder, not an enabled folder, not a file.
      {"/media/f1/C%3A%5Cdata%5Cx.mp4", {}, 404, TEXT, std::nullopt, "Not found"},
      {"/media/f1/%5Cx.mp4", {}, 404, TEXT, std::nullopt, "Not found"},
      {"/media/f1/%2Fetc%2Fpasswd", {}, 404, TEXT, std::nullopt, "Not found"},
      {"/media/f1//etc/passwd", {}, 404, TEXT, std::nullopt, "Not found"},
      {"/media/F1/clip.mp4", {}, 404, TEXT, std::nullopt, "Not found"},
      {"/media/f2/clip.mp4", {}, 404, TEXT, std::nullopt, "Not found"},
      {"/media/f1", {}, 404, TEXT, std::nullopt, "Not found"},
      {"/media/f1/", {}, 404, TEXT, std::nullopt, "Not found"},
      {"/media/f1/sub", {}, 404, TEXT, std::nullopt, "Not found"},
      {"/media/f1/clip.mp4?t=5", {}, 404, TEXT, std::nullopt, "Not found"},
      {"/media/f1/missing.mp4", {}, 404, TEXT, std::nullopt, "Not found"},
      // A folder path that is not absolute serves nothing: not from the working folder, not from the root.
      {"/media/fr/clip.mp4", {}, 404, TEXT, std::nullopt, "Not found"},
      {"/media/fe/" + (dir_.path() / "one" / "clip.mp4").string().substr(1), {}, 404, TEXT, std::nullopt, "Not found"},
      {"/media/fe/etc/passwd", {}, 404, TEXT, std::nullopt, "Not found"},
      // A NUL would cut the path short and open clip.mp4.
      {"/media/f1/clip.mp4%00.txt", {}, 404, TEXT, std::nullopt, "Not found"},
      // Opening a FIFO would block; only regular files are served.
      {"/media/f1/pipe.mp4", {}, 404, TEXT, std::nullopt, "Not found"},
  };
  // Every case runs even after a failure, each under its own trace.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target + (c.headers.empty() ? "" : " | " + c.headers[0]));
    const RawResponse r = raw_request(live_->port, c.target, c.headers);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.header("Content-Type"), c.content_type);
    // Exactly one Content-Type, on errors as well as on files.
    EXPECT_EQ(r.count("Content-Type"), 1u);
    EXPECT_EQ(r.header("Content-Range"), c.content_range);
    // Sizes are compared first so that a failure prints the lengths; the byte comparison goes
    // through EXPECT_TRUE so binary bodies are not printed.
    EXPECT_EQ(r.body.size(), c.body.size());
    EXPECT_TRUE(r.body == c.body);
    // Accept-Ranges is checked only on answers that carry a file.
    if (c.status == 200 || c.status == 206) {
      EXPECT_EQ(r.header("Accept-Ranges"), "bytes");
    }
  }
}

// A name that is not text once decoded is no file's name: 404, whatever is on
// disk under the bytes as sent or as decoded; a parent step still gives 400.
// The same connection then answers the next request.
TEST(MediaNotText, AnswersLikeAMissingFileAndTheServerGoesOn) {
  if (!in_private_network()) GTEST_SKIP() << "needs a private network namespace (root)";
  struct NotText {
    std::string name;  // after "/media/f1/", sent byte for byte
    std::string decoded;
    int status;
  };
  // The 404 cases get files on disk; the 400 cases are refused for their parent step whatever the
  // disk holds.
  const std::vector<NotText> cases = {
      {"\xE9.mp4", "\xE9.mp4", 404},
      {"%E9.mp4", "\xE9.mp4", 404},
      {"%C0%AF.mp4", "\xC0\xAF.mp4", 404},        // an overlong "/"
      {"%ED%A0%80.mp4", "\xED\xA0\x80.mp4", 404},  // an encoded surrogate
      {"%E2%82.mp4", "\xE2\x82.mp4", 404},          // cut short
      {"sub/%E9.mkv", "sub/\xE9.mkv", 404},
      {"..%E9.mp4", "..\xE9.mp4", 400},
      {"%2E%2E/%E9.mp4", "../\xE9.mp4", 400},
      {"\xE9/../clip.mp4", "\xE9/../clip.mp4", 400},
  };
  TempDir dir;
  const auto f1 = dir.path() / "one";
  write_file(f1 / "clip.mp4", "clip");
  for (const auto& c : cases) {
    // Only names expected to give 404 get files, so each 404 shows that the name was refused, not
    // merely absent.
    if (c.status != 404) continue;
    write_file(f1 / c.name, "as sent");
#ifndef _WIN32
    // Only here can a name be any bytes.
    write_file(f1 / c.decoded, "as decoded");
#endif
  }
  Config config;
  config.folders = {make_folder("f1", f1.string(), "One")};
  LiveServer live(config);
  ASSERT_TRUE(live.server);

  for (const auto& c : cases) {
    SCOPED_TRACE(c.decoded);
    // A new connection per case. After the refusal the same connection asks for the library list,
    // so a refusal that closed the connection or left bytes unread fails the second read.
    RawConnection connection(live.port);
    ASSERT_TRUE(connection.connected());
    connection.send("GET /media/f1/" + c.name + " HTTP/1.1\r\nHost: x\r\n\r\n");
    const RawResponse refused = connection.read_response();
    EXPECT_EQ(refused.status, c.status);
    EXPECT_EQ(refused.body, c.status == 404 ? "Not found" : "Bad request");
    connection.send("GET /api/libraries HTTP/1.1\r\nHost: x\r\n\r\n");
    const RawResponse next = connection.read_response();
    EXPECT_EQ(next.status, 200);
    // The listing still names clip.mp4, so the refused request left the folder in place.
    EXPECT_NE(next.body.find("/media/f1/clip.mp4"), std::string::npos) << next.body;
  }
}

// The relative folder and the empty-path folder appear in both listings with no files and no
// subfolders; the exact substrings also fix the key order.
TEST_F(Media, FolderPathsThatAreNotAbsoluteListNothing) {
  const std::string libraries = raw_request(live_->port, "/api/libraries").body;
  EXPECT_NE(libraries.find(R"({"files":[],"id":"fr","name":"Relative"})"), std::string::npos) << libraries;
  EXPECT_NE(libraries.find(R"({"files":[],"id":"fe","name":"Empty"})"), std::string::npos) << libraries;
  const std::string tree = raw_request(live_->port, "/api/tree").body;
  EXPECT_NE(tree.find(R"({"dirs":[],"files":[],"name":"Relative"})"), std::string::npos) << tree;
  EXPECT_NE(tree.find(R"({"dirs":[],"files":[],"name":"Empty"})"), std::string::npos) << tree;
}

// Headers other than these three are ignored; these must come in this order.
TEST_F(Media, FileHeadersInOrder) {
  const RawResponse r = raw_request(live_->port, "/media/f1/clip.mp4", {"Range: bytes=1-2"});
  std::vector<std::string> ours;
  for (const auto& [name, value] : r.headers)
    if (name == "Content-Type" || name == "Accept-Ranges" || name == "Content-Range") ours.push_back(name);
  EXPECT_EQ(ours, (std::vector<std::string>{"Content-Type", "Accept-Ranges", "Content-Range"}));
}

// A HEAD with a range answers 206 with the headers a GET would carry.
TEST_F(Media, HeadSendsHeadersOnly) {
  RawConnection connection(live_->port);
  connection.send("HEAD /media/f1/clip.mp4 HTTP/1.1\r\nHost: x\r\nRange: bytes=0-9\r\n\r\n");
  const RawResponse head = connection.read_response(true);
  EXPECT_EQ(head.status, 206);
  // Content-Length is the length the range would have (bytes 0 to 9, so 10), although no body
  // follows.
  EXPECT_EQ(head.header("Content-Length"), "10");
  EXPECT_EQ(head.header("Content-Range"), "bytes 0-9/1000");
  // The next answer follows the headers directly: no body bytes were sent.
  connection.send("GET /api/ping HTTP/1.1\r\nHost: x\r\n\r\n");
  // The ping body can only read correctly if no clip bytes were left on the connection ahead of
  // it.
  EXPECT_EQ(connection.read_response().body, "{\"ok\":true}");
}

// One client reuses its connection, and the starts jump forward and back (0, 900, 100, 500).
TEST_F(Media, SeeksOnOneKeptAliveConnection) {
  CurlClient curl;
  for (size_t start : {0u, 900u, 100u, 500u}) {
    const CurlResult r = curl.get(live_->url("/media/f1/clip.mp4"),
                                  {"Range: bytes=" + std::to_string(start) + "-" + std::to_string(start + 99)});
    EXPECT_EQ(r.status, 206);
    // Each range start to start+99 is 100 bytes, compared with the same slice of the clip.
    EXPECT_TRUE(r.body == clip_.substr(start, 100));
    if (start != 0) {
      // Only the first request may open a connection; each seek after it must reuse it.
      EXPECT_EQ(r.new_connections, 0);
    }
  }
}

// ":" is an ordinary character of a name on Linux. On Windows no name holds
// one: after a name it picks one of the file's alternate data streams
// (clip.mp4::$DATA is its content, clip.mp4:Zone.Identifier where a download
// came from), and no stream is served.
TEST_F(Media, ColonNamesAFileOnLinuxAndNoStreamOnWindows) {
#ifdef _WIN32
  // On Windows each target, with the colon raw or percent-encoded, including one inside a folder
  // name, gives 404.
  for (const char* target : {"/media/f1/clip.mp4:Zone.Identifier", "/media/f1/clip.mp4%3AZone.Identifier",
                             "/media/f1/clip.mp4::$DATA", "/media/f1/clip.mp4%3A%3A%24DATA",
                             "/media/f1/sub%2Fclip.mkv%3A%3A%24DATA", "/media/f1/sub:x/clip.mkv"}) {
    SCOPED_TRACE(target);
    const RawResponse r = raw_request(live_->port, target);
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(r.body, "Not found");
  }
#else
  // These files are written after the server started; they are still served, so lookups go to the
  // disk on each request.
  write_file(dir_.path() / "one" / "at 10:30.mp4", "colon");
  write_file(dir_.path() / "one" / "Part 1: Pilot" / "c.mkv", "colon folder");
  EXPECT_EQ(raw_request(live_->port, "/media/f1/at%2010%3A30.mp4").body, "colon");
  // %2F inside one segment joins the folder "Part 1: Pilot" and its file, as the sub%2Fclip.mkv
  // case does.
  EXPECT_EQ(raw_request(live_->port, "/media/f1/Part%201%3A%20Pilot%2Fc.mkv").body, "colon folder");
#endif
}

TEST_F(Media, RemovedFolderStopsBeingServed) {
  EXPECT_EQ(raw_request(live_->port, "/media/f1/clip.mp4").status, 200);
  // The change goes through the shared state's locked config and affects the next request without
  // a restart.
  live_->state->config.lock()->folders[0].enabled = false;
  EXPECT_EQ(raw_request(live_->port, "/media/f1/clip.mp4").status, 404);
}

}  // namespace
}  // namespace tv::test
