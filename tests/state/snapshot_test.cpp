// The state snapshot: its JSON, the connected rule and the clock arithmetic.
#include <gtest/gtest.h>

#include <chrono>

#include "state/app_state.h"
#include "platform/clock.h"

namespace tv {
namespace {

constexpr uint64_t LAST_REQUEST = 1'700'000'000'000;
uint64_t g_clock = 0;
uint64_t test_clock() { return g_clock; }

AppState sample_state() {
  Config config{"Living \"room\"",
                {Folder{"f1", "D:\\Videos", "Videos", true, 2, 300}, Folder{"f2", "/srv/\xC3\xA9", "\xC3\xA9", false, 0, 0}},
                std::nullopt};
  return AppState("/tmp/config.json", config, "192.168.1.20");
}

TEST(Snapshot, NoRequestYet) {
  AppState state = sample_state();
  state.last_client_ip.lock()->emplace("10.0.0.9");  // ignored while not connected
  const StateSnapshot s = snapshot_state(state);
  EXPECT_FALSE(s.connected);
  EXPECT_EQ(s.headset_ip, std::nullopt);
  EXPECT_EQ(snapshot_json(s),
            R"({"device_name":"Living \"room\"","folders":[)"
            R"({"id":"f1","path":"D:\\Videos","name":"Videos","enabled":true,"video_count":2,"total_size":300},)"
            R"({"id":"f2","path":"/srv/)" "\xC3\xA9" R"(","name":")" "\xC3\xA9" R"(","enabled":false,"video_count":0,"total_size":0}],)"
            R"("ip":"192.168.1.20","port":8080,"paused":false,"connected":false,"headset_ip":null,"release_notes_seen":null,)"
            R"("save_failure":null})");
}

TEST(Snapshot, ConnectedWithPortPausedAndVersion) {
  AppState state = sample_state();
  state.config.lock()->release_notes_seen = "1.0.8";
  state.last_client_ip.lock()->emplace("10.0.0.9");
  state.last_request_ms = LAST_REQUEST;
  state.http_port = 8081;
  state.paused = true;
  g_clock = LAST_REQUEST + 5;
  const std::string json = snapshot_json(snapshot_state(state, test_clock));
  EXPECT_NE(json.find(R"("ip":"192.168.1.20","port":8081,"paused":true,"connected":true,"headset_ip":"10.0.0.9","release_notes_seen":"1.0.8",)"),
            std::string::npos)
      << json;
}

TEST(Snapshot, SaveFailureNamesTheFileAndTheReason) {
  AppState state = sample_state();
  *state.save_failure.lock() = "Cannot write /tmp/.config.json.Ab12Cd: No space left on device";
  const StateSnapshot s = snapshot_state(state);
  EXPECT_EQ(s.save_failure, (SaveFailure{"/tmp/config.json", "Cannot write /tmp/.config.json.Ab12Cd: No space left on device"}));
  const std::string json = snapshot_json(s);
  EXPECT_TRUE(json.ends_with(R"("release_notes_seen":null,"save_failure":{"file":"/tmp/config.json",)"
                             R"("reason":"Cannot write /tmp/.config.json.Ab12Cd: No space left on device"}})"))
      << json;
}

struct Reading {
  const char* why;
  uint64_t now;
  bool connected;
};

class ConnectedRule : public ::testing::TestWithParam<Reading> {};

TEST_P(ConnectedRule, ThroughTheSnapshot) {
  AppState state = sample_state();
  state.last_client_ip.lock()->emplace("10.0.0.9");
  state.last_request_ms = LAST_REQUEST;
  g_clock = GetParam().now;
  const StateSnapshot s = snapshot_state(state, test_clock);
  EXPECT_EQ(s.connected, GetParam().connected) << GetParam().why;
  EXPECT_EQ(s.headset_ip, GetParam().connected ? std::optional<std::string>("10.0.0.9") : std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Boundary, ConnectedRule,
                         ::testing::Values(Reading{"same moment", LAST_REQUEST, true},
                                           Reading{"59,999 ms later", LAST_REQUEST + 59'999, true},
                                           Reading{"60,000 ms later", LAST_REQUEST + 60'000, false},
                                           Reading{"an hour later", LAST_REQUEST + 3'600'000, false},
                                           Reading{"clock set back a day", LAST_REQUEST - 86'400'000, true},
                                           Reading{"clock reads 0", 0, true}));

TEST(Snapshot, ConnectedWithoutRecordedAddressGivesNull) {
  AppState state = sample_state();
  state.last_request_ms = LAST_REQUEST;
  g_clock = LAST_REQUEST + 1;
  const StateSnapshot s = snapshot_state(state, test_clock);
  EXPECT_TRUE(s.connected);
  EXPECT_EQ(s.headset_ip, std::nullopt);
}

TEST(Snapshot, RequestAtTimeZeroReadsAsNever) {
  EXPECT_FALSE(is_connected(0, 0));
  EXPECT_FALSE(is_connected(0, 59'999));
}

TEST(Snapshot, ControlCharactersEscaped) {
  StateSnapshot s;
  s.device_name = "a\nb\x01";
  s.ip = "127.0.0.1";
  EXPECT_EQ(snapshot_json(s).substr(0, 30), R"({"device_name":"a\nb\u0001","f)");
}

TEST(Clock, MillisecondsFromTicks) {
  const uint64_t epoch = platform::TICKS_1601_TO_1970;
  EXPECT_EQ(ms_from_ticks(0), 0u);
  EXPECT_EQ(ms_from_ticks(epoch - 1), 0u);
  EXPECT_EQ(ms_from_ticks(epoch), 0u);
  EXPECT_EQ(ms_from_ticks(epoch + 9'999), 0u);
  EXPECT_EQ(ms_from_ticks(epoch + 10'000), 1u);
  EXPECT_EQ(ms_from_ticks(epoch + 10'019'999), 1'001u);
  EXPECT_EQ(ms_from_ticks(UINT64_MAX), 1'833'029'933'770'955u);
}

TEST(Clock, NowIsNearTheSystemClock) {
  const auto system = static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count());
  const uint64_t now = now_ms();
  EXPECT_LE(now > system ? now - system : system - now, 1'000u);
}

}  // namespace
}  // namespace tv
