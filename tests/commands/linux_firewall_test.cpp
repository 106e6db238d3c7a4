// The Linux firewall commands against stand-in ufw, firewall-cmd and pkexec programs
// placed first on PATH: which programs run, with which arguments, and what comes back.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/commands/firewall_commands.h"
#include "support/file_bytes.h"
#include "support/never_ending.h"
#include "support/temp_dir.h"

namespace tv {
namespace {

const std::string UFW_CLOSED =
    "Status: active\n\nTo                         Action      From\n--                         ------      ----\n"
    "22/tcp                     ALLOW       Anywhere\n";
const std::string UFW_OPEN = UFW_CLOSED + "8080/tcp                   ALLOW       Anywhere                   # Tessvane\n";
const std::string ZONES_CLOSED =
    "public (default, active)\n  target: default\n  interfaces: eth0\n  services: ssh\n  ports: \n  rich rules: \n";
const std::string ZONES_OPEN =
    "public (default, active)\n  target: default\n  interfaces: eth0\n  services: ssh\n  ports: 8080/tcp\n"
    "  rich rules: \n";

class LinuxFirewallTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  std::string saved_path;

  std::filesystem::path bin() const { return dir.path() / "bin"; }
  std::filesystem::path file(const char* name) const { return dir.path() / name; }

  void tool(const char* name, const std::string& body) {
    test::write_file(bin() / name, "#!/bin/sh\nD='" + dir.path().string() + "'\n" + body);
    std::filesystem::permissions(bin() / name, std::filesystem::perms::owner_all);
  }

  void SetUp() override {
    const char* path = std::getenv("PATH");
    saved_path = path ? path : "";
    setenv("PATH", (bin().string() + ":/usr/bin:/bin").c_str(), 1);
    // ufw prints its status file; firewall-cmd answers --state from a file's presence.
    tool("ufw", "[ \"$1\" = status ] && cat \"$D/ufw-status\"\n");
    tool("firewall-cmd",
         "case \"$1\" in --state) [ -f \"$D/firewalld-running\" ] || exit 252; echo running;;\n"
         "--list-all-zones) cat \"$D/zones\";; esac\n");
    // pkexec records each call; it refuses when told to, otherwise the rule appears.
    tool("pkexec",
         "echo \"$*\" >> \"$D/pkexec-calls\"\n[ -f \"$D/refuse\" ] && exit 126\n"
         "[ -f \"$D/ufw-after\" ] && cp \"$D/ufw-after\" \"$D/ufw-status\"\n"
         "[ -f \"$D/zones-after\" ] && cp \"$D/zones-after\" \"$D/zones\"\nexit 0\n");
  }
  void TearDown() override { setenv("PATH", saved_path.c_str(), 1); }

  std::string pkexec_calls() { return test::read_file(file("pkexec-calls")).value_or(""); }
};

TEST_F(LinuxFirewallTest, NoActiveFirewallNeedsNoRule) {
  test::write_file(file("ufw-status"), "Status: inactive\n");
  EXPECT_TRUE(firewall_check(8080).value());
  auto added = firewall_add(8080);
  ASSERT_TRUE(added.ok()) << added.error();
  EXPECT_TRUE(added.value());
  EXPECT_EQ(pkexec_calls(), "");  // no prompt
}

TEST_F(LinuxFirewallTest, UfwRuleIsAddedThroughPkexec) {
  test::write_file(file("ufw-status"), UFW_CLOSED);
  test::write_file(file("ufw-after"), UFW_OPEN);
  EXPECT_FALSE(firewall_check(8080).value());
  auto added = firewall_add(8080);
  ASSERT_TRUE(added.ok()) << added.error();
  EXPECT_TRUE(added.value());
  EXPECT_EQ(pkexec_calls(), (bin() / "ufw").string() + " allow 8080/tcp comment Tessvane (TCP 8080)\n");
  EXPECT_TRUE(firewall_check(8080).value());
}

TEST_F(LinuxFirewallTest, DecliningThePromptIsReported) {
  test::write_file(file("ufw-status"), UFW_CLOSED);
  test::write_file(file("refuse"), "");
  auto added = firewall_add(8080);
  ASSERT_FALSE(added.ok());
  EXPECT_EQ(added.error(), "Permission was not granted.");
}

TEST_F(LinuxFirewallTest, FirewalldGetsTheRuleNowAndAfterRestart) {
  test::write_file(file("ufw-status"), "Status: inactive\n");
  test::write_file(file("firewalld-running"), "");
  test::write_file(file("zones"), ZONES_CLOSED);
  test::write_file(file("zones-after"), ZONES_OPEN);
  EXPECT_FALSE(firewall_check(8080).value());
  auto added = firewall_add(8080);
  ASSERT_TRUE(added.ok()) << added.error();
  EXPECT_TRUE(added.value());
  const std::string fw = (bin() / "firewall-cmd").string();
  EXPECT_EQ(pkexec_calls(), fw + " --add-port=8080/tcp\n" + fw + " --permanent --add-port=8080/tcp\n");
}

TEST_F(LinuxFirewallTest, TheCheckLooksAtTheBoundPortToo) {
  test::write_file(file("ufw-status"),
                   UFW_CLOSED + "8083/tcp                   ALLOW       Anywhere\n");
  EXPECT_TRUE(firewall_check(8083).value());
  EXPECT_FALSE(firewall_check(8080).value());
}

// Another program held 8080, so the server took 8081: our earlier rule for 8080
// lets nothing in, and the new rule is for 8081.
TEST_F(LinuxFirewallTest, TheRuleIsForThePortInUse) {
  test::write_file(file("ufw-status"), UFW_OPEN);
  test::write_file(file("ufw-after"),
                   UFW_OPEN + "8081/tcp                   ALLOW       Anywhere                   # Tessvane (TCP 8081)\n");
  EXPECT_FALSE(firewall_check(8081).value());
  auto added = firewall_add(8081);
  ASSERT_TRUE(added.ok()) << added.error();
  EXPECT_TRUE(added.value());
  EXPECT_EQ(pkexec_calls(), (bin() / "ufw").string() + " allow 8081/tcp comment Tessvane (TCP 8081)\n");
  EXPECT_TRUE(firewall_check(8081).value());
}

// A firewall tool that never answers is stopped at the check's limit, whole,
// and the check and the rule say so rather than guessing.
TEST_F(LinuxFirewallTest, AToolThatNeverAnswersIsAnError) {
  tool("firewall-cmd", "sleep 100000 &\necho $! > \"$D/grandchild\"\nexec sleep 100000\n");
  for (int round = 0; round < 2; ++round) {
    std::filesystem::remove(file("grandchild"));
    auto answer = round == 0 ? firewall_check(8080) : firewall_add(8080);
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), "firewall-cmd did not answer within 30 s");
    const auto grandchild = test::read_file(file("grandchild"));
    ASSERT_TRUE(grandchild);
    EXPECT_TRUE(test::NeverEnding::ended(std::stol(*grandchild)));
  }
  EXPECT_EQ(pkexec_calls(), "");
}

}  // namespace
}  // namespace tv
