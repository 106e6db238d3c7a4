#pragma once
// Running outside programs on POSIX systems: always an argument list through
// posix_spawn, never a command interpreter.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "common/time_limit.h"

namespace tv {

struct ProcessOutcome {
  bool in_time = true;  // false: stopped at its time limit, with all it started
  int exit_code = 0;    // 128 + signal number when a signal ended it; -1 when stopped
  std::string standard_output;
  std::string standard_error;
};

// The first executable regular file called `name` in the directories of `search_path`
// (a PATH value), then in `extra_dirs`. Empty entries (the current directory) are skipped.
std::optional<std::string> find_program(std::string_view name, std::string_view search_path,
                                        const std::vector<std::string>& extra_dirs = {});

// Runs `program` (a full path) with `args` (argv[1..]), standard input empty, standard
// output and error captured, and waits for it, at most `limit`. Fails with the
// system's text when it cannot be started.
Result<ProcessOutcome> run_program(const std::string& program, const std::vector<std::string>& args,
                                   std::chrono::seconds limit);

}  // namespace tv
