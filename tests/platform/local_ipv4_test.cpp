// The LAN address, read in private network namespaces built by each case.
// Every case runs in a child process that unshares its network namespace, so
// the routes and links it makes vanish with it and nothing touches the host.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <string>

#include "platform/network.h"

#ifdef _WIN32

namespace tv {
namespace {

// Under Wine the adapter and route tables are those of the namespace the
// Windows suites run in (scripts/windows-test.sh): an interface with an
// address but no route comes first, then the one carrying the default route.
TEST(LocalIpv4, FromTheAdapterTables) {
  const char* expected = std::getenv("TV_TEST_LAN_IPV4");
  if (expected == nullptr) GTEST_SKIP() << "run by scripts/windows-test.sh, which sets up the adapters";
  EXPECT_EQ(platform::local_ipv4(), expected);
}

}  // namespace
}  // namespace tv

#else

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tv {
namespace {

// Runs the shell commands `setup` in a fresh network namespace, then answers
// local_ipv4() from inside it.
std::string local_ipv4_after(const std::string& setup) {
  int fds[2];
  if (pipe(fds) != 0) return "<pipe failed>";
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    std::string result;
    if (unshare(CLONE_NEWNET) != 0) {
      result = "<unshare failed>";
    } else if (std::system(("set -e\n" + setup).c_str()) != 0) {
      result = "<setup failed>";
    } else {
      result = platform::local_ipv4();
    }
    (void)!write(fds[1], result.data(), result.size());
    _exit(0);
  }
  close(fds[1]);
  std::string out;
  char buffer[128];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
  close(fds[0]);
  waitpid(pid, nullptr, 0);
  return out;
}

struct Network {
  const char* why;
  const char* setup;
  const char* address;
};

class LocalIpv4 : public ::testing::TestWithParam<Network> {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "network namespaces need root";
  }
};

TEST_P(LocalIpv4, InNamespace) {
  EXPECT_EQ(local_ipv4_after(GetParam().setup), GetParam().address) << GetParam().why;
}

// A veth pair NAME/NAME-p, both ends up (a route needs a carrier).
#define VETH(name) "ip link add " name " type veth peer name " name "p\nip link set " name " up\nip link set " name "p up\n"

INSTANTIATE_TEST_SUITE_P(
    Namespaces, LocalIpv4,
    ::testing::Values(
        Network{"nothing up", "true", "127.0.0.1"},
        Network{"loopback only", "ip link set lo up", "127.0.0.1"},
        Network{"default route gives its interface's address",
                "ip link set lo up\n" VETH("va") "ip addr add 10.9.0.5/24 dev va\n"
                "ip route add default via 10.9.0.1 dev va",
                "10.9.0.5"},
        Network{"address but no default route", VETH("va") "ip addr add 10.9.0.5/24 dev va", "127.0.0.1"},
        Network{"default route on an interface without IPv4 falls through to the next",
                VETH("va") VETH("vb") "ip -6 addr add fd00::1/64 dev va nodad 2>/dev/null || true\n"
                "ip route add default dev va metric 10\n"
                "ip addr add 10.8.0.7/24 dev vb\n"
                "ip route add default via 10.8.0.1 dev vb metric 20",
                "10.8.0.7"},
        Network{"the only default route's interface lacks IPv4",
                VETH("va") VETH("vb") "ip route add default dev va\nip addr add 10.8.0.7/24 dev vb", "127.0.0.1"},
        Network{"interface order wins over route order and metric",
                VETH("va") VETH("vb") "ip addr add 10.1.0.2/24 dev va\nip addr add 10.2.0.2/24 dev vb\n"
                "ip route add default via 10.2.0.1 dev vb metric 100\n"
                "ip route add default via 10.1.0.1 dev va metric 200",
                "10.1.0.2"},
        Network{"link-local address is not filtered",
                VETH("va") "ip addr add 169.254.10.20/16 dev va\nip route add default dev va", "169.254.10.20"},
        Network{"first address of the interface",
                VETH("va") "ip addr add 10.5.0.9/24 dev va\nip addr add 10.6.0.9/24 dev va\n"
                "ip route add default via 10.5.0.1 dev va",
                "10.5.0.9"},
        Network{"address label does not matter",
                VETH("va") "ip addr add 10.5.0.9/24 dev va label va:lan\nip route add default via 10.5.0.1 dev va",
                "10.5.0.9"},
        Network{"default route outside the main table is ignored",
                VETH("va") "ip addr add 10.4.0.3/24 dev va\nip route add default via 10.4.0.1 dev va table 100",
                "127.0.0.1"},
        Network{"multipath default route",
                VETH("va") VETH("vb") "ip addr add 10.3.0.2/24 dev vb\nip addr add 10.7.0.2/24 dev va\n"
                "ip route add default nexthop via 10.3.0.1 dev vb nexthop dev va",
                "10.7.0.2"},
        Network{"point-to-point address gives the local end",
                VETH("va") "ip addr add 10.6.6.1 peer 10.6.6.2 dev va\nip route add default via 10.6.6.2 dev va",
                "10.6.6.1"}),
    [](const auto& param_info) {
      std::string name;
      for (const char* c = param_info.param.why; *c; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
      return name;
    });

}  // namespace
}  // namespace tv

#endif
