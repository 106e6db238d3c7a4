// The real beacon and SSDP threads in a "pc" namespace, seen from a real "headset" namespace.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>
#include <sys/socket.h>

#include "harness/child_process.h"
#include "harness/netns.h"
#include "udp_probe.h"

namespace tv::test {
namespace {

using namespace std::chrono_literals;

constexpr uint16_t BEACON_PORT = 54321;
constexpr const char* GROUP = "239.255.255.250";

std::string beacon_json(const std::string& name_json, int port, const std::string& ip) {
  return R"({"app":"Tessvane","protocol_version":"1.0","is_first_party":true,"device_name":)" + name_json +
         R"(,"http_port":)" + std::to_string(port) + R"(,"ip":")" + ip + R"("})";
}

std::string ssdp_reply(const std::string& ip, int port) {
  const std::string p = std::to_string(port);
  return "HTTP/1.1 200 OK\r\n"
         "CACHE-CONTROL: max-age=1800\r\n"
         "EXT:\r\n"
         "LOCATION: http://" + ip + ":" + p + "/description.xml\r\n"
         "SERVER: Tessvane-Desktop/1.0 (Linux)\r\n"
         "ST: urn:quillory-com:device:TessvaneServer:1\r\n"
         "USN: uuid:tessvane-" + p + "::urn:quillory-com:device:TessvaneServer:1\r\n"
         "\r\n";
}

std::string search(const std::string& st) {
  return "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\nMX: 1\r\nST: " + st +
         "\r\n\r\n";
}

// A search for ssdp:all padded with a header to exactly `size` bytes.
std::string padded_search(std::size_t size) {
  const std::string head = "M-SEARCH * HTTP/1.1\r\nST: ssdp:all\r\nX-PAD: ";
  const std::string tail = "\r\n\r\n";
  return head + std::string(size - head.size() - tail.size(), 'x') + tail;
}

class DiscoveryHosts : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!running_as_root()) GTEST_SKIP() << "network namespaces need root";
  }

  void make_pair() {
    hosts_ = TestHosts::pair();
    ASSERT_TRUE(hosts_) << "could not create the test namespaces";
  }

  // A probe socket made inside `netns`.
  UdpSocket probe_in(const std::string& netns, uint16_t port, std::optional<std::string_view> group = {}) {
    NetnsScope scope(netns);
    // Never fall back to the machine's own namespace: a search from there would reach the real network.
    EXPECT_TRUE(scope.entered()) << netns;
    if (!scope.entered()) return UdpSocket();
    UdpSocket socket = open_probe(port, group);
    EXPECT_TRUE(socket.valid());
    return socket;
  }

  // Without `lan` the driver looks the address up at start, as the program does.
  void start_driver(const std::string& netns, std::optional<std::string> lan, int port, const std::string& name) {
    std::vector<std::string> argv = {TV_DISCOVERY_DRIVER, "--port", std::to_string(port), "--name", name};
    if (lan) argv.insert(argv.end(), {"--lan", *lan});
    driver_ = std::make_unique<ChildProcess>(in_netns(netns, argv));
    ASSERT_TRUE(driver_->running());
    ASSERT_EQ(driver_->read_stdout_line(30s), "ready");
  }

  void command(const std::string& line) {
    ASSERT_TRUE(driver_->write_line(line));
    ASSERT_EQ(driver_->read_stdout_line(10s), "ok") << line;
  }

  // Searches until the responder answers (its socket may not be set up yet), then lets stragglers pass.
  void wait_for_responder(const UdpSocket& searcher) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    bool answered = false;
    while (!answered && std::chrono::steady_clock::now() < deadline) {
      send_to(searcher, search("ssdp:all"), GROUP, 1900);
      answered = receive(searcher, 300ms).has_value();
    }
    ASSERT_TRUE(answered) << "the SSDP responder never answered";
    drain(searcher, 700ms);
  }

  std::optional<TestHosts> hosts_;
  std::unique_ptr<ChildProcess> driver_;  // declared last: stopped before the namespaces go
};

TEST_F(DiscoveryHosts, BeaconReachesHeadsetByMulticastLimitedBroadcastAndSubnetBroadcastEveryThreeSeconds) {
  make_pair();
  const UdpSocket listener = probe_in(hosts_->headset(), BEACON_PORT, GROUP);
  const std::string name = "Ana's \"Rig\" \\ Küche\t1";
  start_driver(hosts_->pc(), PC_ADDRESS, 8123, name);
  const std::string expected = beacon_json(R"("Ana's \"Rig\" \\ Küche\t1")", 8123, PC_ADDRESS);

  const std::vector<std::string> destinations = {GROUP, "255.255.255.255", "10.77.0.255"};
  std::vector<Datagram> pass;
  for (std::size_t i = 0; i < destinations.size(); ++i) {
    std::optional<Datagram> d = receive(listener, 4s);
    ASSERT_TRUE(d) << "datagram " << i << " of the first pass is missing";
    pass.push_back(*d);
  }
  for (std::size_t i = 0; i < destinations.size(); ++i) {
    SCOPED_TRACE(destinations[i]);
    EXPECT_EQ(pass[i].to, destinations[i]);
    EXPECT_EQ(pass[i].from, PC_ADDRESS);
    EXPECT_EQ(pass[i].payload, expected);
  }
  EXPECT_EQ(pass[1].from_port, pass[0].from_port) << "one socket serves every destination";

  // Nothing more in this pass; the next one begins about 3 s after the first.
  const std::optional<Datagram> next = receive(listener, 5s);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->to, GROUP);
  const auto gap = next->at - pass[0].at;
  EXPECT_GE(gap, 2800ms);
  EXPECT_LE(gap, 4500ms);  // room for a loaded machine
}

TEST_F(DiscoveryHosts, PauseStopsTheBeaconAndResumeRestartsItWithinThreeSecondsWithCurrentValues) {
  make_pair();
  const UdpSocket listener = probe_in(hosts_->headset(), BEACON_PORT, GROUP);
  start_driver(hosts_->pc(), PC_ADDRESS, 8080, "Before");
  const std::optional<Datagram> first = receive(listener, 4s);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->payload, beacon_json(R"("Before")", 8080, PC_ADDRESS));

  command("pause");
  drain(listener, 300ms);  // the pass that may have been under way
  EXPECT_FALSE(receive(listener, 4s)) << "a datagram was sent while paused";

  command("name After");
  command("port 9001");
  command("resume");
  const auto resumed = std::chrono::steady_clock::now();
  const std::optional<Datagram> again = receive(listener, 4s);
  ASSERT_TRUE(again) << "no datagram within 3 s of the resume";
  EXPECT_LE(again->at - resumed, 3500ms);  // 3 s and room for a loaded machine
  EXPECT_EQ(again->payload, beacon_json(R"("After")", 9001, PC_ADDRESS));
}

TEST_F(DiscoveryHosts, DeviceNameTooLongForOneDatagramIsCutAndTheBeaconGoesOn) {
  make_pair();
  const UdpSocket listener = probe_in(hosts_->headset(), BEACON_PORT, GROUP);
  // Room for whole passes of the largest datagrams (each arrives as some 45
  // fragments) while a loaded machine is slow to read them.
  const int buffer = 8 << 20;
  ASSERT_EQ(setsockopt(listener.fd(), SOL_SOCKET, SO_RCVBUFFORCE, &buffer, sizeof buffer), 0);
  start_driver(hosts_->pc(), PC_ADDRESS, 8123, "Host");
  ASSERT_TRUE(receive(listener, 4s));

  // 70,000 bytes of two-byte characters, after one letter so that a cut by bytes would split one.
  std::string name = "x";
  for (int i = 0; i < 35000; ++i) name += "\xC3\xBC";
  command("name " + name);
  // Every destination gets the longest start of the name that fits one datagram.
  std::set<std::string> reached;
  const auto deadline = std::chrono::steady_clock::now() + 15s;
  while (reached.size() < 3 && std::chrono::steady_clock::now() < deadline) {
    const std::optional<Datagram> d = receive(listener, 1s);
    if (!d || d->payload.size() < 60000) continue;  // the last passes with the old name
    SCOPED_TRACE(d->to);
    EXPECT_LE(d->payload.size(), 65507u);
    const nlohmann::json beacon = nlohmann::json::parse(d->payload, nullptr, false);
    ASSERT_FALSE(beacon.is_discarded()) << "not JSON, or not UTF-8";
    const std::string sent = beacon.value("device_name", "");
    EXPECT_GT(sent.size(), 65000u);
    EXPECT_EQ(name.compare(0, sent.size(), sent), 0) << "not the name's start";
    EXPECT_EQ(beacon.value("ip", ""), PC_ADDRESS);
    reached.insert(d->to);
  }
  EXPECT_EQ(reached, (std::set<std::string>{GROUP, "255.255.255.255", "10.77.0.255"}));

  command("name Short");
  bool short_name = false;
  while (!short_name && std::chrono::steady_clock::now() < deadline + 10s) {
    const std::optional<Datagram> d = receive(listener, 1s);
    short_name = d && d->payload == beacon_json(R"("Short")", 8123, PC_ADDRESS);
  }
  EXPECT_TRUE(short_name) << "the beacon stopped";
}

TEST_F(DiscoveryHosts, SsdpAnswersEveryMatchingSearchExactlyOnceFromPort1900) {
  make_pair();
  const UdpSocket searcher = probe_in(hosts_->headset(), 0);
  start_driver(hosts_->pc(), PC_ADDRESS, 8123, "Host");
  wait_for_responder(searcher);

  const std::vector<std::pair<const char*, std::string>> searches = {
      {"all devices", search("ssdp:all")},
      {"root devices", search("upnp:rootdevice")},
      {"the device type", search("urn:quillory-com:device:TessvaneServer:1")},
      {"the maker only", search("urn:quillory-com:service:Other:1")},
      {"the device name only", search("urn:example-org:device:TessvaneServer:2")},
      {"a term outside the ST line",
       "M-SEARCH * HTTP/1.1\r\nST: urn:schemas-upnp-org:device:MediaServer:1\r\nUSER-AGENT: ssdp:all-scanner\r\n\r\n"},
      {"bare prefix and term", "M-SEARCHssdp:all"},
      {"exactly 2048 bytes", padded_search(2048)},
  };
  for (const auto& [label, text] : searches) {
    SCOPED_TRACE(label);
    ASSERT_TRUE(send_to(searcher, text, GROUP, 1900));
    const std::optional<Datagram> reply = receive(searcher, 2s);
    ASSERT_TRUE(reply) << "no reply";
    EXPECT_EQ(reply->payload, ssdp_reply(PC_ADDRESS, 8123));
    EXPECT_EQ(reply->from, PC_ADDRESS);
    EXPECT_EQ(reply->from_port, 1900);
  }
  EXPECT_FALSE(receive(searcher, 1s)) << "a search was answered more than once";
}

TEST_F(DiscoveryHosts, SsdpIgnoresDatagramsThatAreNotMatchingSearches) {
  make_pair();
  const UdpSocket searcher = probe_in(hosts_->headset(), 0);
  start_driver(hosts_->pc(), PC_ADDRESS, 8123, "Host");
  wait_for_responder(searcher);

  const std::vector<std::pair<const char*, std::string>> ignored = {
      {"lower-case m-search", "m-search * HTTP/1.1\r\nST: ssdp:all\r\n\r\n"},
      {"NOTIFY", "NOTIFY * HTTP/1.1\r\nNT: upnp:rootdevice\r\nNTS: ssdp:alive\r\nUSN: quillory TessvaneServer\r\n\r\n"},
      {"SSDP:ALL in capitals", search("SSDP:ALL")},
      {"another device type", search("urn:schemas-upnp-org:device:MediaServer:1")},
      {"shorter than 8 bytes", "M-SEARC"},
      {"leading space", " " + search("ssdp:all")},
      {"2049 bytes", padded_search(2049)},
  };
  // Each ignored datagram is followed by a real search: exactly one reply means the first got none
  // (datagrams are answered in the order they arrive).
  for (const auto& [label, text] : ignored) {
    SCOPED_TRACE(label);
    ASSERT_TRUE(send_to(searcher, text, GROUP, 1900));
    ASSERT_TRUE(send_to(searcher, search("ssdp:all"), GROUP, 1900));
    const std::optional<Datagram> reply = receive(searcher, 2s);
    ASSERT_TRUE(reply) << "the search after it went unanswered";
    EXPECT_EQ(reply->payload, ssdp_reply(PC_ADDRESS, 8123));
    EXPECT_FALSE(receive(searcher, 300ms)) << "answered";
  }
}

TEST_F(DiscoveryHosts, SsdpDropsOversizedDatagramsWithoutPausing) {
  make_pair();
  const UdpSocket searcher = probe_in(hosts_->headset(), 0);
  start_driver(hosts_->pc(), PC_ADDRESS, 8123, "Host");
  wait_for_responder(searcher);

  // A pause per over-long datagram would hold the search back by seconds.
  for (int i = 0; i < 12; ++i) ASSERT_TRUE(send_to(searcher, padded_search(2049 + 100 * i), GROUP, 1900));
  const auto sent = std::chrono::steady_clock::now();
  ASSERT_TRUE(send_to(searcher, search("ssdp:all"), GROUP, 1900));
  const std::optional<Datagram> reply = receive(searcher, 6s);
  ASSERT_TRUE(reply) << "the search after the burst went unanswered";
  EXPECT_LT(reply->at - sent, 1s);
  EXPECT_EQ(reply->payload, ssdp_reply(PC_ADDRESS, 8123));
  EXPECT_FALSE(receive(searcher, 300ms)) << "an over-long datagram was answered";
}

TEST_F(DiscoveryHosts, SsdpAnswersWhilePausedWithTheCurrentPort) {
  make_pair();
  const UdpSocket searcher = probe_in(hosts_->headset(), 0);
  start_driver(hosts_->pc(), PC_ADDRESS, 8080, "Host");
  wait_for_responder(searcher);

  command("pause");
  command("port 8085");
  ASSERT_TRUE(send_to(searcher, search("upnp:rootdevice"), GROUP, 1900));
  const std::optional<Datagram> reply = receive(searcher, 2s);
  ASSERT_TRUE(reply) << "no reply while paused";
  EXPECT_EQ(reply->payload, ssdp_reply(PC_ADDRESS, 8085));
}

TEST_F(DiscoveryHosts, SsdpSetupFailureIsReportedAndTheBeaconGoesOn) {
  make_pair();
  // Port 1900 held without address reuse: the responder's bind must fail.
  const UdpSocket squatter = [&] {
    NetnsScope scope(hosts_->pc());
    EXPECT_TRUE(scope.entered());
    if (!scope.entered()) return UdpSocket();
    UdpSocket s = UdpSocket::open();
    EXPECT_TRUE(bind_any_address(s, 1900).ok());
    return s;
  }();
  const UdpSocket listener = probe_in(hosts_->headset(), BEACON_PORT, GROUP);
  start_driver(hosts_->pc(), PC_ADDRESS, 8080, "Host");

  EXPECT_EQ(driver_->read_stderr_line(3s),
            "ssdp bind to port 1900 failed: Address already in use (trying again every 3 s)");
  const std::optional<Datagram> beacon = receive(listener, 4s);
  ASSERT_TRUE(beacon);
  EXPECT_EQ(beacon->payload, beacon_json(R"("Host")", 8080, PC_ADDRESS));
  EXPECT_FALSE(driver_->read_stderr_line(4s)) << "the same failure was reported again";
}

TEST_F(DiscoveryHosts, JoiningTheGroupAgainOnTheSameInterfaceCountsAsSuccess) {
  make_pair();
  NetnsScope scope(hosts_->pc());
  ASSERT_TRUE(scope.entered());
  const UdpSocket socket = UdpSocket::open();
  const auto group = parse_ipv4(GROUP);
  ASSERT_TRUE(join_group_on_default_interface(socket, *group).ok());
  EXPECT_FALSE(join_group_on_default_interface(socket, *group).ok()) << "the system took a second join";
  EXPECT_TRUE(rejoin_group_on_default_interface(socket, *group).ok());

  // With no default route there is no default interface: a real failure still is one.
  ASSERT_EQ(run_command({"ip", "-n", hosts_->pc(), "route", "del", "default"}), 0);
  const Status without_route = rejoin_group_on_default_interface(socket, *group);
  ASSERT_FALSE(without_route.ok());
  EXPECT_EQ(without_route.error(), "No such device");
}

TEST_F(DiscoveryHosts, LoopbackOnlyHostSendsTheBeaconTo127_0_0_255AfterTheFailedSends) {
  hosts_ = TestHosts::loopback_only();
  ASSERT_TRUE(hosts_);
  const UdpSocket listener = probe_in(hosts_->loopback(), BEACON_PORT);
  start_driver(hosts_->loopback(), "127.0.0.1", 8080, "Host");

  // Without a default route the group cannot be joined, so the responder cannot set up there.
  EXPECT_EQ(driver_->read_stderr_line(3s),
            "ssdp multicast join of 239.255.255.250 failed: No such device (trying again every 3 s)");
  // Multicast and limited broadcast fail (no route); the third destination is still tried.
  const std::optional<Datagram> beacon = receive(listener, 4s);
  ASSERT_TRUE(beacon);
  EXPECT_EQ(beacon->to, "127.0.0.255");
  EXPECT_EQ(beacon->payload, beacon_json(R"("Host")", 8080, "127.0.0.1"));
  EXPECT_FALSE(receive(listener, 2s)) << "only one destination is reachable per pass";
}

// The PC's LAN address is looked up again while the program runs: the beacon, its
// subnet broadcast and the SSDP LOCATION follow a network that comes up late or a
// new address, within 15 s.
class AddressFollowed : public DiscoveryHosts {
 protected:
  void expect_found_at(const std::string& address, std::chrono::steady_clock::time_point since) {
    const auto limit = since + 15s;
    const std::string subnet_broadcast = address.substr(0, address.rfind('.')) + ".255";
    const UdpSocket listener = probe_in(hosts_->headset(), BEACON_PORT, GROUP);
    bool beacon = false, broadcast = false;
    while (!(beacon && broadcast) && std::chrono::steady_clock::now() < limit) {
      const std::optional<Datagram> d = receive(listener, 500ms);
      if (!d || d->payload != beacon_json(R"("Host")", 8123, address)) continue;
      beacon = true;
      broadcast = broadcast || d->to == subnet_broadcast;
    }
    EXPECT_TRUE(beacon) << "no beacon carried " << address;
    EXPECT_TRUE(broadcast) << "no beacon went to " << subnet_broadcast;

    const UdpSocket searcher = probe_in(hosts_->headset(), 0);
    bool located = false;
    while (!located && std::chrono::steady_clock::now() < limit) {
      send_to(searcher, search("ssdp:all"), GROUP, 1900);
      const std::optional<Datagram> reply = receive(searcher, 500ms);
      located = reply && reply->payload == ssdp_reply(address, 8123);
    }
    EXPECT_TRUE(located) << "no SSDP reply located the device at " << address;
  }

  void in_pc(const std::vector<std::string>& command) {
    std::vector<std::string> argv = {"ip", "-n", hosts_->pc()};
    argv.insert(argv.end(), command.begin(), command.end());
    ASSERT_EQ(run_command(argv), 0);
  }
};

TEST_F(AddressFollowed, NetworkThatComesUpAfterTheStartIsFound) {
  hosts_ = TestHosts::apart();
  ASSERT_TRUE(hosts_);
  // Started with loopback only: the address is 127.0.0.1 and the group cannot be joined.
  start_driver(hosts_->pc(), std::nullopt, 8123, "Host");
  EXPECT_EQ(driver_->read_stderr_line(3s),
            "ssdp multicast join of 239.255.255.250 failed: No such device (trying again every 3 s)");

  ASSERT_TRUE(hosts_->link());  // an adapter with an address and a default route
  const auto linked = std::chrono::steady_clock::now();
  expect_found_at(PC_ADDRESS, linked);
  // The failure was said once, then its end.
  EXPECT_EQ(driver_->read_stderr_line(1s), "ssdp responder set up");
}

TEST_F(AddressFollowed, NewAddressReplacesTheOldOne) {
  make_pair();
  start_driver(hosts_->pc(), std::nullopt, 8123, "Host");
  {
    const UdpSocket searcher = probe_in(hosts_->headset(), 0);
    wait_for_responder(searcher);
  }
  // Removing the only address takes the default route with it.
  in_pc({"addr", "flush", "dev", "veth-pc"});
  in_pc({"addr", "add", "10.77.0.9/24", "brd", "+", "dev", "veth-pc"});
  in_pc({"route", "add", "default", "via", HEADSET_ADDRESS});
  expect_found_at("10.77.0.9", std::chrono::steady_clock::now());
}

// The responder stays joined through changes of the network that leave the address as it was.
class NetworkChange : public AddressFollowed {
 protected:
  // The LAN address the driver's state holds now.
  std::string state_address() {
    EXPECT_TRUE(driver_->write_line("address"));
    return driver_->read_stdout_line(10s).value_or("");
  }

  // Searches until a reply locates the device at `address`.
  bool located_within(const UdpSocket& searcher, const std::string& address, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      send_to(searcher, search("ssdp:all"), GROUP, 1900);
      const std::optional<Datagram> reply = receive(searcher, 500ms);
      if (reply && reply->payload == ssdp_reply(address, 8123)) return true;
    }
    return false;
  }
};

TEST_F(NetworkChange, SsdpAnswersWithin15SecondsAfterTheAdapterIsDeletedAndCreatedAgainWithTheSameAddress) {
  make_pair();
  // Linux keeps a membership entry for each interface that went away; with room
  // for two, the second re-creation needs a fresh socket, as a PC's twentieth would.
  ASSERT_EQ(run_command(in_netns(hosts_->pc(), {"sysctl", "-q", "-w", "net.ipv4.igmp_max_memberships=2"})), 0);
  start_driver(hosts_->pc(), std::nullopt, 8123, "Host");
  const UdpSocket searcher = probe_in(hosts_->headset(), 0);
  wait_for_responder(searcher);

  // Back at once (the address never changes), after a gap (the lookup may see it
  // gone), and at once again.
  const std::vector<std::chrono::milliseconds> gaps = {0ms, 1500ms, 0ms};
  for (std::size_t round = 0; round < gaps.size(); ++round) {
    SCOPED_TRACE("re-creation " + std::to_string(round + 1));
    in_pc({"link", "del", "veth-pc"});  // its peer in the headset goes with it
    std::this_thread::sleep_for(gaps[round]);
    ASSERT_TRUE(hosts_->link());
    EXPECT_TRUE(located_within(searcher, PC_ADDRESS, 15s)) << "searches went unanswered";
    drain(searcher, 700ms);
  }
}

TEST_F(NetworkChange, SsdpGoesOnAnsweringTheSubnetWhenTheDefaultRouteIsRemoved) {
  make_pair();
  start_driver(hosts_->pc(), std::nullopt, 8123, "Host");
  const UdpSocket searcher = probe_in(hosts_->headset(), 0);
  wait_for_responder(searcher);

  // The address and its subnet stay; the lookup, which needs a default route, finds none.
  in_pc({"route", "del", "default"});
  std::string address = PC_ADDRESS;
  const auto limit = std::chrono::steady_clock::now() + 15s;
  while (address == PC_ADDRESS && std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(200ms);
    address = state_address();
  }
  ASSERT_NE(address, PC_ADDRESS) << "the address lookup never saw the route go";

  // Over more than three join intervals, every search is answered.
  const auto until = std::chrono::steady_clock::now() + 10s;
  for (int i = 0; std::chrono::steady_clock::now() < until; ++i) {
    SCOPED_TRACE("search " + std::to_string(i));
    ASSERT_TRUE(send_to(searcher, search("ssdp:all"), GROUP, 1900));
    const std::optional<Datagram> reply = receive(searcher, 5s);
    ASSERT_TRUE(reply) << "the subnet went unanswered";
    EXPECT_EQ(reply->from, PC_ADDRESS);
    EXPECT_EQ(reply->from_port, 1900);
    EXPECT_EQ(reply->payload, ssdp_reply(address, 8123));
    std::this_thread::sleep_for(500ms);
  }

  // With the route back, so is the address in the answers.
  in_pc({"route", "add", "default", "via", HEADSET_ADDRESS});
  EXPECT_TRUE(located_within(searcher, PC_ADDRESS, 15s));
}

}  // namespace
}  // namespace tv::test
