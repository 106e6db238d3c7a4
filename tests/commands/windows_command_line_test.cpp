// The Windows command line that carries PowerShell's arguments: each one must come
// back whole through the child's standard parser.
#include <gtest/gtest.h>

#include "app/commands/firewall_scripts.h"
#include "platform/windows/command_line.h"

namespace tv {
namespace {

// The documented rules of the C runtime's parser, for the arguments after the program.
std::vector<std::string> parse_arguments(std::string_view line) {
  std::vector<std::string> args;
  size_t i = 0;
  while (true) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i == line.size()) break;
    std::string arg;
    bool quoted = false;
    while (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
      // Backslashes are counted first because their meaning depends on whether a quote follows
      // them.
      size_t backslashes = 0;
      while (i < line.size() && line[i] == '\\') ++backslashes, ++i;
      if (i < line.size() && line[i] == '"') {
        // Before a quote, each pair of backslashes gives one: with three, one backslash and a
        // literal quote result, and with two, one backslash results and the quote toggles quoting.
        arg.append(backslashes / 2, '\\');
        if (backslashes % 2 == 1) {
          arg += '"';
        } else if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
          arg += '"';
          ++i;
        } else {
          quoted = !quoted;
        }
        ++i;
      } else {
        arg.append(backslashes, '\\');
        // An unquoted space or tab is left in place; it ends the argument and is skipped at the
        // top of the loop.
        if (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) arg += line[i++];
      }
    }
    // A bare pair of quotes still pushes an empty argument.
    args.push_back(arg);
  }
  return args;
}

TEST(WindowsCommandLine, ArgumentsSurviveTheChildsParser) {
  const std::vector<std::string> args = {
      "-NoProfile",
      "plain",
      "",
      "two words",
      "tab\there",
      "ends with backslash\\",
      "C:\\path\\",
      "say \"hi\"",
      "back\\\"slash quote",
      "\\\\server\\share\\",
      "\"",
      "\\",
      "a\\\\b",
      firewall_rule_script(8081),  // the rule name in double quotes
      firewall_check_script("C:\\Users\\O'Brien\\D\u2019Angelo\\tessvane.exe"),
  };
  const std::string line = platform::windows_command_line("C:\\Program Files\\x\\ps.exe", args);
  // The program path contains a space, so it must come first, quoted and followed by a space.
  ASSERT_EQ(line.rfind("\"C:\\Program Files\\x\\ps.exe\" ", 0), 0u);
  const std::string after_program = line.substr(std::string("\"C:\\Program Files\\x\\ps.exe\"").size());
  // Every argument, including the empty one and those that end in backslashes, must come back
  // exactly.
  EXPECT_EQ(parse_arguments(after_program), args);
}

TEST(WindowsCommandLine, SimpleArgumentsStayUnquoted) {
  EXPECT_EQ(platform::windows_command_line("C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe",
                                           {"-NoProfile", "-WindowStyle", "Hidden", "-Command", "Get-Date"}),
            "\"C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe\" -NoProfile -WindowStyle Hidden "
            "-Command Get-Date");
  EXPECT_EQ(platform::quote_windows_argument(""), "\"\"");
  // The trailing backslash is doubled so that it does not escape the closing quote.
  EXPECT_EQ(platform::quote_windows_argument("a b\\"), "\"a b\\\\\"");
  EXPECT_EQ(platform::quote_windows_argument("a\"b"), "\"a\\\"b\"");
}

}  // namespace
}  // namespace tv
