#include "harness/netns.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <utility>

#include "harness/child_process.h"

namespace tv::test {

namespace {

std::string new_base() {
  static std::atomic<int> counter{0};
  return "tvns-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

bool run_script(const std::string& action, const std::string& base) {
  return run_command({"bash", TV_NETNS_SCRIPT, action, base}) == 0;
}

}  // namespace

std::optional<TestHosts> TestHosts::two_hosts(const char* action) {
  TestHosts hosts(new_base());
  if (!run_script(action, hosts.base_)) return std::nullopt;
  hosts.pc_ = hosts.base_ + "-pc";
  hosts.headset_ = hosts.base_ + "-hs";
  return hosts;
}

std::optional<TestHosts> TestHosts::pair() { return two_hosts("up-pair"); }

std::optional<TestHosts> TestHosts::apart() { return two_hosts("up-apart"); }

bool TestHosts::link() { return run_script("link", base_); }

std::optional<TestHosts> TestHosts::loopback_only() {
  TestHosts hosts(new_base());
  if (!run_script("up-lo", hosts.base_)) return std::nullopt;
  hosts.loopback_ = hosts.base_ + "-lo";
  return hosts;
}

TestHosts::TestHosts(TestHosts&& other) noexcept
    : base_(std::move(other.base_)),
      pc_(std::move(other.pc_)),
      headset_(std::move(other.headset_)),
      loopback_(std::move(other.loopback_)) {
  other.base_.clear();
}

TestHosts& TestHosts::operator=(TestHosts&& other) noexcept {
  if (this != &other) {
    if (!base_.empty()) run_script("down", base_);
    base_ = std::exchange(other.base_, std::string());
    pc_ = std::move(other.pc_);
    headset_ = std::move(other.headset_);
    loopback_ = std::move(other.loopback_);
  }
  return *this;
}

TestHosts::~TestHosts() {
  if (!base_.empty()) run_script("down", base_);
}

NetnsScope::NetnsScope(const std::string& name) {
  previous_fd_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
  const int target = ::open(("/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
  if (previous_fd_ >= 0 && target >= 0) entered_ = ::setns(target, CLONE_NEWNET) == 0;
  if (target >= 0) ::close(target);
}

NetnsScope::~NetnsScope() {
  if (entered_) ::setns(previous_fd_, CLONE_NEWNET);
  if (previous_fd_ >= 0) ::close(previous_fd_);
}

std::vector<std::string> in_netns(const std::string& name, std::vector<std::string> command) {
  std::vector<std::string> argv{"ip", "netns", "exec", name};
  argv.insert(argv.end(), command.begin(), command.end());
  return argv;
}

bool running_as_root() { return ::geteuid() == 0; }

}  // namespace tv::test
