// The route table on the raw target, the pause switch, the record of the
// client, and how answers go over the wire (HEAD, POST, keep-alive).
#include <gtest/gtest.h>

#include "curl_client.h"
#include "live_server.h"
#include "private_network.h"
#include "raw_http.h"

namespace tv::test {
namespace {

constexpr const char* TEXT = "text/plain; charset=UTF-8";
constexpr const char* JSON = "application/json";

class Routes : public testing::Test {
 protected:
  void SetUp() override {
    if (!in_private_network()) GTEST_SKIP() << "needs a private network namespace (root)";
    Config config;
    config.device_name = "Den";
    live_ = std::make_unique<LiveServer>(config);
    ASSERT_TRUE(live_->server);
  }
  uint16_t port() const { return live_->port; }
  AppState& state() { return *live_->state; }
  std::unique_ptr<LiveServer> live_;
};

struct RouteCase {
  const char* target;
  int status;
  const char* content_type;
  const char* body;  // nullptr: not compared (catalogue JSON)
};

TEST_F(Routes, RouteTableOnTheRawTarget) {
  const RouteCase cases[] = {
      {"/api/ping", 200, JSON, "{\"ok\":true}"},
      {"/api/ping/", 200, JSON, "{\"ok\":true}"},
      {"/api/ping?t=1", 200, TEXT, "Tessvane Host"},
      {"/API/PING", 200, TEXT, "Tessvane Host"},
      {"/api%2Fping", 200, TEXT, "Tessvane Host"},
      {"/api/tree", 200, JSON, "{\"device_name\":\"Den\",\"folders\":[],\"is_first_party\":true}"},
      {"/api/tree/", 200, JSON, "{\"device_name\":\"Den\",\"folders\":[],\"is_first_party\":true}"},
      {"/api/tree?x", 200, TEXT, "Tessvane Host"},
      {"/api/libraries", 200, JSON, "{\"device_name\":\"Den\",\"folders\":[],\"is_first_party\":true}"},
      {"/api/libraries/", 200, JSON, "{\"device_name\":\"Den\",\"folders\":[],\"is_first_party\":true}"},
      {"/description.xml", 200, "application/xml", nullptr},
      {"/description.xml/", 200, TEXT, "Tessvane Host"},
      {"/description.xml?x=1", 200, TEXT, "Tessvane Host"},
      {"/", 200, TEXT, "Tessvane Host"},
      {"/index.html", 200, TEXT, "Tessvane Host"},
      {"/media", 200, TEXT, "Tessvane Host"},
      {"/media/", 404, TEXT, "Not found"},
      {"/Media/f1/x.mp4", 200, TEXT, "Tessvane Host"},
      // An absolute-form target matches no route.
      {"http://127.0.0.1/api/ping", 200, TEXT, "Tessvane Host"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    const RawResponse r = raw_request(port(), c.target);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.header("Content-Type"), c.content_type);
    EXPECT_EQ(r.count("Content-Type"), 1u);
    if (c.body != nullptr) {
      EXPECT_EQ(r.body, c.body);
    }
  }
}

TEST_F(Routes, MethodIsNeverRead) {
  RawConnection connection(port());
  connection.send("POST /api/ping HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello");
  RawResponse post = connection.read_response();
  EXPECT_EQ(post.status, 200);
  EXPECT_EQ(post.body, "{\"ok\":true}");

  // HEAD: the same headers, no body; the next answer on the connection must
  // start right after the headers.
  connection.send("HEAD /api/ping HTTP/1.1\r\nHost: x\r\n\r\n");
  RawResponse head = connection.read_response(true);
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.header("Content-Type"), JSON);
  EXPECT_EQ(head.header("Content-Length"), "11");
  connection.send("DELETE /nothing HTTP/1.1\r\nHost: x\r\n\r\n");
  RawResponse after = connection.read_response();
  EXPECT_EQ(after.status, 200);
  EXPECT_EQ(after.body, "Tessvane Host");
}

TEST_F(Routes, AnswersCarryDateAndKeepTheConnectionOpen) {
  RawConnection connection(port());
  for (const char* target : {"/api/ping", "/", "/media/nope/x.mp4", "/description.xml"}) {
    SCOPED_TRACE(target);
    connection.send(std::string("GET ") + target + " HTTP/1.1\r\nHost: x\r\n\r\n");
    const RawResponse r = connection.read_response();
    EXPECT_NE(r.status, 0);
    EXPECT_TRUE(r.header("Date").has_value());
    EXPECT_EQ(r.header("Connection"), std::nullopt);
  }
  EXPECT_FALSE(connection.closed_by_peer(200));

  // A real client reuses its connection too.
  CurlClient curl;
  EXPECT_EQ(curl.get(live_->url("/api/ping")).new_connections, 1);
  const CurlResult again = curl.get(live_->url("/api/ping"));
  EXPECT_EQ(again.body, "{\"ok\":true}");
  EXPECT_EQ(again.new_connections, 0);
}

TEST_F(Routes, EveryRequestRecordsClientAndTime) {
  EXPECT_EQ(state().last_client_ip.copy(), std::nullopt);
  const uint64_t before = now_ms();
  raw_request(port(), "/no/such/route");
  EXPECT_EQ(state().last_client_ip.copy(), "127.0.0.1");
  EXPECT_GE(state().last_request_ms.load(), before);
}

TEST_F(Routes, PausedAnswers503ButStillRecords) {
  state().paused = true;
  for (const char* target : {"/api/ping", "/description.xml", "/nothing", "/media/f1/x.mp4", "/api/tree"}) {
    SCOPED_TRACE(target);
    *state().last_client_ip.lock() = std::nullopt;
    state().last_request_ms = 0;
    const RawResponse r = raw_request(port(), target);
    EXPECT_EQ(r.status, 503);
    EXPECT_EQ(r.header("Content-Type"), TEXT);
    EXPECT_EQ(r.body, "Server paused");
    EXPECT_EQ(state().last_client_ip.copy(), "127.0.0.1");
    EXPECT_NE(state().last_request_ms.load(), 0u);
  }
  state().paused = false;
  EXPECT_EQ(raw_request(port(), "/api/ping").status, 200);
}

TEST_F(Routes, ClientLeavingEarlyDisturbsNobody) {
  {
    RawConnection quitter(port());
    quitter.send("GET /api/ping HTTP/1.1\r\nHost: x\r\n\r\n");
  }  // closed without reading
  EXPECT_EQ(raw_request(port(), "/api/ping").status, 200);
}

}  // namespace
}  // namespace tv::test
