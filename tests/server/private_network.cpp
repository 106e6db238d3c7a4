#include "private_network.h"

#ifdef _WIN32

#include <cstdlib>
#include <string>

namespace tv::test {

// Under Wine the whole run is already inside a namespace of its own
// (scripts/windows-test.sh), which says so in the environment.
void enter_private_network() {}

bool in_private_network() {
  const char* flag = std::getenv("TV_IN_TEST_NETNS");
  return flag != nullptr && std::string(flag) == "1";
}

}  // namespace tv::test

#else

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace tv::test {

namespace {
bool entered = false;

bool bring_loopback_up() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  bool up = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
  if (up) {
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP | IFF_RUNNING);
    up = ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
  }
  ::close(fd);
  return up;
}
}  // namespace

void enter_private_network() {
  // Once per process: suites whose tests each call it may run in one process.
  if (!entered) entered = ::unshare(CLONE_NEWNET) == 0 && bring_loopback_up();
}

bool in_private_network() { return entered; }

}  // namespace tv::test

#endif
