// The firewall commands follow the port the real media server took: with
// another program on 8080 it listens on 8081, the rule asked for opens 8081,
// and a rule for 8080 alone does not count. PowerShell is our stand-in.
#include <gtest/gtest.h>
#include <winsock2.h>

#include <algorithm>

#include "../command_fixture.h"
#include "../fake_powershell/fake_powershell.h"
#include "../powershell_reading.h"
#include "app/commands/firewall_scripts.h"
#include "platform/windows/winsock.h"
#include "private_network.h"
#include "server/http_server.h"

namespace tv::test {
namespace {

// The PowerShell strings of the last rule script the stand-in was given.
std::vector<std::string> rule_arguments(const std::string& calls) {
  const size_t start = calls.rfind("Start-Process netsh");
  if (start == std::string::npos) return {};
  const std::string script = calls.substr(start, calls.find('\n', start) - start);
  return read_powershell(script).strings;
}

TEST_F(CommandTest, FirewallRuleFollowsThePortTheServerTook) {
  enter_private_network();
  if (!in_private_network()) GTEST_SKIP() << "the server listens on every address: only inside a private network";
  // Another program on 8080.
  ASSERT_TRUE(platform::start_winsock());
  const SOCKET other = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(8080);
  ASSERT_EQ(::bind(other, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(other, 4), 0);

  const HttpServerHandle server = start_http_server(state, [](std::string_view) {});
  ASSERT_TRUE(server);
  ASSERT_EQ(state->http_port.load(), 8081);

  FakePowerShell powershell;
  // The rule an earlier run made for 8080: the headset cannot reach 8081 through it.
  powershell.answer("RULE any TCP 8080\r\n", 0);
  EXPECT_EQ(answer("firewall_check"), false);

  EXPECT_EQ(answer("firewall_add"), false);  // the stand-in still lists the old rule alone
  const std::vector<std::string> args = rule_arguments(powershell.calls());
  EXPECT_NE(std::find(args.begin(), args.end(), "localport=8081"), args.end()) << powershell.calls();
  EXPECT_NE(std::find(args.begin(), args.end(), "name=\"Tessvane (TCP 8081)\""), args.end()) << powershell.calls();

  powershell.answer("RULE any TCP 8080\r\nRULE any TCP 8081\r\n", 0);
  EXPECT_EQ(answer("firewall_check"), true);
  ::closesocket(other);
}

}  // namespace
}  // namespace tv::test
