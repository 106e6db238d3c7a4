// The beacon and the SSDP responder on Winsock, over loopback inside the
// private namespace the Windows suites run in (the two-host namespace tests
// are Linux-only). The threads run for the rest of the process.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "state/app_state.h"
#include "discovery/beacon.h"
#include "discovery/beacon_message.h"
#include "discovery/ssdp.h"
#include "discovery/ssdp_message.h"
#include "discovery/udp_socket.h"

namespace tv {
namespace {

using namespace std::chrono_literals;

bool in_test_namespace() {
  const char* flag = std::getenv("TV_IN_TEST_NETNS");
  return flag != nullptr && std::string(flag) == "1";
}

// The address the adapter tables give in that namespace (a default route on a
// second adapter); the state below starts with 127.0.0.1, as before a network
// is up, and the beacon's passes find this one.
std::string lan_address() {
  const char* address = std::getenv("TV_TEST_LAN_IPV4");
  return address != nullptr ? address : "";
}

UdpSocket receiver_on(uint16_t port, bool join_group) {
  UdpSocket socket = UdpSocket::open();
  const auto group = parse_ipv4(BEACON_MULTICAST_GROUP);
  if (!socket.valid() || !allow_address_reuse(socket) || !bind_any_address(socket, port) ||
      !set_receive_timeout_ms(socket, 500) || (join_group && !join_group_on_default_interface(socket, *group)))
    return UdpSocket();
  return socket;
}

// A socket to search from: any port, short receive time-outs.
UdpSocket searcher_socket() {
  UdpSocket socket = UdpSocket::open();
  if (!socket.valid() || !bind_any_address(socket, 0) || !set_receive_timeout_ms(socket, 500)) return UdpSocket();
  return socket;
}

const std::string SEARCH_ALL =
    "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\nMX: 1\r\nST: ssdp:all\r\n\r\n";

std::optional<std::string> receive_text(const UdpSocket& socket, std::chrono::seconds within,
                                        Ipv4Endpoint* from = nullptr) {
  const auto end = std::chrono::steady_clock::now() + within;
  std::vector<char> buffer(65536);
  while (std::chrono::steady_clock::now() < end) {
    const Result<ReceivedDatagram> got = receive_datagram(socket, buffer);
    if (!got) continue;  // the receive time-out
    if (from != nullptr) *from = got.value().from;
    return std::string(buffer.data(), got.value().size);
  }
  return std::nullopt;
}

class Discovery : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!in_test_namespace()) GTEST_SKIP() << "sends multicast: only inside scripts/windows-test.sh's namespace";
  }
  static std::shared_ptr<AppState> started(const std::string& name, uint16_t http_port) {
    Config config;
    config.device_name = name;
    auto state = std::make_shared<AppState>("unused-config.json", config, "127.0.0.1");
    state->http_port = http_port;
    return state;
  }
};

TEST_F(Discovery, BeaconArrivesWithTheStateOfEachPass) {
  const UdpSocket listener = receiver_on(BEACON_PORT, true);
  ASSERT_TRUE(listener.valid());
  auto state = started("Caf\xC3\xA9 PC", 8081);
  std::thread(run_beacon, state).detach();

  const std::optional<std::string> first = receive_text(listener, 15s);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(*first, beacon_message("Caf\xC3\xA9 PC", 8081, lan_address()));
  EXPECT_EQ(state->lan_ip.copy(), lan_address());

  // Paused: nothing for longer than an interval; resumed with a new port.
  state->paused = true;
  std::this_thread::sleep_for(500ms);  // a pass already under way may finish
  while (receive_text(listener, 1s)) {
  }
  EXPECT_FALSE(receive_text(listener, 4s).has_value());
  state->http_port = 8090;
  state->paused = false;
  const std::optional<std::string> resumed = receive_text(listener, 15s);
  ASSERT_TRUE(resumed.has_value());
  EXPECT_EQ(*resumed, beacon_message("Caf\xC3\xA9 PC", 8090, lan_address()));
}

TEST_F(Discovery, BeaconCutsANameTooLongForOneDatagramAndGoesOn) {
  const UdpSocket listener = receiver_on(BEACON_PORT, true);
  ASSERT_TRUE(listener.valid());
  // 70,000 bytes of two-byte characters after one letter: a cut by bytes would split one.
  std::string name = "x";
  for (int i = 0; i < 35000; ++i) name += "\xC3\xBC";
  auto state = started(name, 8084);
  std::thread(run_beacon, state).detach();

  const std::optional<std::string> first = receive_text(listener, 15s);
  ASSERT_TRUE(first.has_value()) << "no beacon";
  EXPECT_LE(first->size(), MAX_BEACON_DATAGRAM);
  const nlohmann::json beacon = nlohmann::json::parse(*first, nullptr, false);
  ASSERT_FALSE(beacon.is_discarded()) << "not JSON, or not UTF-8";
  const std::string sent = beacon.value("device_name", "");
  EXPECT_GT(sent.size(), 65000u);
  EXPECT_EQ(name.compare(0, sent.size(), sent), 0) << "not the name's start";
  EXPECT_EQ(beacon.value("http_port", 0), 8084);

  state->config.lock()->device_name = "Short";
  std::optional<std::string> later;
  const auto limit = std::chrono::steady_clock::now() + 15s;
  while (later != beacon_message("Short", 8084, lan_address()) && std::chrono::steady_clock::now() < limit)
    later = receive_text(listener, 1s);
  EXPECT_EQ(later, beacon_message("Short", 8084, lan_address())) << "the beacon stopped";
}

// The responder joins again on every pass; a second join on one interface is
// refused by the system, and the error it gives must read as "already a member".
TEST_F(Discovery, JoiningTheGroupAgainOnTheSameInterfaceCountsAsSuccess) {
  const UdpSocket socket = UdpSocket::open();
  ASSERT_TRUE(socket.valid());
  const auto group = parse_ipv4(SSDP_MULTICAST_GROUP);
  ASSERT_TRUE(join_group_on_default_interface(socket, *group).ok());
  const Status second = join_group_on_default_interface(socket, *group);
  EXPECT_FALSE(second.ok()) << "the system took a second join";
  const Status again = rejoin_group_on_default_interface(socket, *group);
  EXPECT_TRUE(again.ok()) << again.error();
}

TEST_F(Discovery, SsdpSearchIsAnsweredToItsSender) {
  auto state = started("Den", 8082);
  std::thread(run_ssdp, state).detach();
  const UdpSocket searcher = searcher_socket();
  ASSERT_TRUE(searcher.valid());
  const Ipv4Endpoint group{*parse_ipv4(SSDP_MULTICAST_GROUP), 1900};

  // The responder may still be starting: ask again until it answers.
  std::optional<std::string> reply;
  Ipv4Endpoint from;
  for (int attempt = 0; attempt < 10 && !reply; ++attempt) {
    ASSERT_TRUE(send_datagram(searcher, SEARCH_ALL, group));
    reply = receive_text(searcher, 1s, &from);
  }
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(*reply, ssdp_reply("127.0.0.1", 8082));
  EXPECT_EQ(from.port, 1900);

  // Something that is no search gets no answer.
  ASSERT_TRUE(send_datagram(searcher, "NOTIFY * HTTP/1.1\r\nNT: ssdp:all\r\n\r\n", group));
  EXPECT_FALSE(receive_text(searcher, 2s).has_value());
}

TEST_F(Discovery, SsdpLocationFollowsTheAddressTheBeaconFinds) {
  auto state = started("Den", 8083);
  std::thread(run_beacon, state).detach();
  std::thread(run_ssdp, state).detach();
  const UdpSocket searcher = searcher_socket();
  ASSERT_TRUE(searcher.valid());
  const Ipv4Endpoint group{*parse_ipv4(SSDP_MULTICAST_GROUP), 1900};

  std::optional<std::string> reply;
  const auto limit = std::chrono::steady_clock::now() + 15s;
  while (reply != ssdp_reply(lan_address(), 8083) && std::chrono::steady_clock::now() < limit) {
    ASSERT_TRUE(send_datagram(searcher, SEARCH_ALL, group));
    reply = receive_text(searcher, 1s);
  }
  EXPECT_EQ(reply, ssdp_reply(lan_address(), 8083));
}

}  // namespace
}  // namespace tv
