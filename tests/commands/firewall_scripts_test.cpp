// The PowerShell texts the Windows firewall commands run, and how their output reads.
#include <gtest/gtest.h>

#include "app/commands/firewall_scripts.h"
#include "powershell_reading.h"

namespace tv {
namespace {

using test::read_powershell;

TEST(FirewallScripts, CheckScriptNamesTheExactPathWhateverItsQuotes) {
  // Read as PowerShell reads it, the script with any path is the script with a
  // plain one, the path alone taking that one's place: no quote in a folder
  // name ends the string early, and nothing of the path becomes code.
  const auto plain = read_powershell(firewall_check_script("P"));
  ASSERT_TRUE(plain.closed);
  ASSERT_EQ(plain.strings.front(), "P");
  const std::string paths[] = {
      "C:\\Program Files\\Tessvane\\tessvane.exe",
      "C:\\Users\\O'Brien\\AppData\\Local\\Tessvane\\tessvane.exe",
      "D:\\D\u2019Angelo's Tessvane\\tessvane.exe",
      "C:\\\u2018left\u2019 \u201Alow\u201B ''\u2019\u2019\\t.exe",  // every quote, doubled ones too
      "C:\\x\u2019; Start-Process calc; \u2018\\t.exe",               // would run code if ’ were left alone
      "C:\\x'; Remove-Item -Recurse C:\\; '\\t.exe",
      "C:\\a\u2019\\",                                                // a quote just before the end
      "C:\\Vid\u00e9os\\$env:x `\"; # t.exe",  // other characters special elsewhere in PowerShell
      "",                                      // unknown: the script skips the program's rules
  };
  for (const std::string& path : paths) {
    const auto read = read_powershell(firewall_check_script(path));
    EXPECT_TRUE(read.closed) << path;
    EXPECT_EQ(read.code, plain.code) << path;
    auto expected = plain.strings;
    expected.front() = path;
    EXPECT_EQ(read.strings, expected) << path;
  }
}

TEST(FirewallScripts, SingleQuotedEscapingDoublesEveryQuoteOnly) {
  EXPECT_EQ(powershell_single_quoted("a'b"), "a''b");
  EXPECT_EQ(powershell_single_quoted("\u2018\u2019\u201A\u201B"),
            "\u2018\u2018\u2019\u2019\u201A\u201A\u201B\u201B");
  // Other quotes, and characters that share the first bytes of those, stay as they are.
  EXPECT_EQ(powershell_single_quoted("\"\u201C\u201D\u2014\u2026\u00e9"), "\"\u201C\u201D\u2014\u2026\u00e9");
}

TEST(FirewallScripts, RuleScriptOpensThePortInUse) {
  EXPECT_EQ(firewall_rule_script(8081),
            "Start-Process netsh -Verb RunAs -Wait -ArgumentList 'advfirewall','firewall','add','rule',"
            "'name=\"Tessvane (TCP 8081)\"','dir=in','action=allow','protocol=TCP','localport=8081',"
            "'profile=private,domain'");
  const auto read = read_powershell(firewall_rule_script(8095));
  ASSERT_TRUE(read.closed);
  EXPECT_EQ(read.strings, (std::vector<std::string>{"advfirewall", "firewall", "add", "rule",
                                                    "name=\"Tessvane (TCP 8095)\"", "dir=in", "action=allow",
                                                    "protocol=TCP", "localport=8095", "profile=private,domain"}));
}

TEST(FirewallScripts, CheckProgramComesFromSystemRootWhenKnown) {
  EXPECT_EQ(check_powershell_program(std::nullopt), "powershell");
  EXPECT_EQ(check_powershell_program(std::string("C:\\Windows")),
            "C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe");
}

TEST(FirewallScripts, OnlyARuleForThePortAndThisProgramCounts) {
  const struct {
    std::string output;
    bool allows;  // the server on 8081
  } cases[] = {
      {"RULE any TCP 8081\r\n", true},
      {"RULE self TCP Any\r\n", true},  // what Windows' own prompt makes for a program
      {"RULE any TCP 8080-8085\r\n", true},
      {"RULE any TCP 80,443,8081\r\n", true},
      {"RULE any Any Any\r\n", true},
      {"RULE any 6 8081\r\n", true},  // TCP by number
      {"WARNING: something\r\nRULE any TCP 8080\r\nRULE self TCP 8081\r\n", true},
      {"RULE any TCP 8081", true},  // no line break at the end
      {"RULE any TCP 8081\r\r\n", true},  // a text-mode stream's doubled carriage return
      {" RULE\tany TCP  8081 \n", true},
      // Rules that let nothing in on 8081, or not to this program.
      {"RULE any TCP 8080\r\n", false},
      {"RULE any TCP 8082-8100\r\n", false},
      {"RULE any TCP 18081\r\n", false},
      {"RULE any UDP 8081\r\n", false},
      {"RULE other TCP 8081\r\n", false},
      {"RULE any TCP RPC,IPHTTPS\r\n", false},
      {"RULE any TCP\r\n", false},  // no port filter
      {"RULE any TCP 8081 extra\r\n", false},
      {"rule any TCP 8081\r\n", false},
      {"YES\r\n", false},
      {"", false},
      {"\xff\xfeRULE any TCP 8080\x80\r\n", false},
  };
  for (const auto& c : cases) EXPECT_EQ(check_output_allows(c.output, 8081), c.allows) << c.output;
}

}  // namespace
}  // namespace tv
