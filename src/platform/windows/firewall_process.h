#pragma once
// Windows process calls for the firewall commands: PowerShell runs without a console
// window, its arguments passed as a list.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace tv::platform {

// The running executable's full path as UTF-8; empty when unknown or not valid text.
std::string executable_path_text();

// An environment variable as UTF-8; nullopt when unset or not valid text.
std::optional<std::string> environment_text(std::string_view name);

// `program` (".exe" added when it has no extension) in the directories of PATH,
// or the system's text for a file that was not found.
Result<std::string> find_on_search_path(std::string_view program);

struct CapturedRun {
  std::string output;
  bool in_time = true;  // false: stopped at its time limit, with all it started
};

// Runs hidden with standard input empty and both output streams captured; waits
// at most `limit`. nullopt when the program could not be started. The exit
// status is not looked at.
std::optional<CapturedRun> run_hidden_capturing_output(const std::string& program,
                                                       const std::vector<std::string>& args,
                                                       std::chrono::seconds limit);

// Runs hidden with the standard streams left alone; waits at most `limit` and
// gives the exit code, the system's text when it cannot be started, or "`what`
// did not answer within …" once it has been stopped at the limit.
Result<uint32_t> run_hidden_and_wait(const std::string& program, const std::vector<std::string>& args,
                                     std::string_view what, std::chrono::seconds limit);

}  // namespace tv::platform
