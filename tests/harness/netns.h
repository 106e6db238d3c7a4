#pragma once
// Test hosts in network namespaces (made by netns.sh), and entering one from a test thread.
#include <optional>
#include <string>
#include <vector>

namespace tv::test {

inline constexpr const char* PC_ADDRESS = "10.77.0.1";
inline constexpr const char* HEADSET_ADDRESS = "10.77.0.2";

// Namespaces named uniquely for this process, deleted when the object goes away.
class TestHosts {
 public:
  // "pc" (10.77.0.1/24) and "headset" (10.77.0.2/24) joined by a veth pair, each with a default route.
  static std::optional<TestHosts> pair();
  // "pc" and "headset" with only loopback up, until link() joins them as pair() does.
  static std::optional<TestHosts> apart();
  bool link();
  // One namespace with only loopback up.
  static std::optional<TestHosts> loopback_only();

  TestHosts(TestHosts&& other) noexcept;
  TestHosts& operator=(TestHosts&& other) noexcept;
  TestHosts(const TestHosts&) = delete;
  ~TestHosts();

  const std::string& pc() const { return pc_; }
  const std::string& headset() const { return headset_; }
  const std::string& loopback() const { return loopback_; }

 private:
  explicit TestHosts(std::string base) : base_(std::move(base)) {}
  static std::optional<TestHosts> two_hosts(const char* action);
  std::string base_;
  std::string pc_, headset_, loopback_;
};

// The calling thread works in namespace `name` until the scope ends; sockets made meanwhile stay there.
class NetnsScope {
 public:
  explicit NetnsScope(const std::string& name);
  NetnsScope(const NetnsScope&) = delete;
  NetnsScope& operator=(const NetnsScope&) = delete;
  ~NetnsScope();
  bool entered() const { return entered_; }

 private:
  int previous_fd_ = -1;
  bool entered_ = false;
};

// argv that runs `command` inside namespace `name`.
std::vector<std::string> in_netns(const std::string& name, std::vector<std::string> command);

bool running_as_root();

}  // namespace tv::test
