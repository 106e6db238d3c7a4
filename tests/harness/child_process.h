#pragma once
// A child process with its standard streams as pipes, killed and reaped when the owner goes away.
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tv::test {

class ChildProcess {
 public:
  // Starts argv[0] (looked up in PATH); check running() for success.
  explicit ChildProcess(const std::vector<std::string>& argv);
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  bool running() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // Writes `line` and a line feed to the child's standard input.
  bool write_line(std::string_view line);
  // The next whole line (without its line feed) within `limit`; nullopt on time-out or end of stream.
  std::optional<std::string> read_stdout_line(std::chrono::milliseconds limit);
  std::optional<std::string> read_stderr_line(std::chrono::milliseconds limit);

 private:
  struct Stream {
    int fd = -1;
    std::string pending;
  };
  static std::optional<std::string> read_line(Stream& stream, std::chrono::milliseconds limit);

  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  Stream out_;
  Stream err_;
};

// Runs a command to its end with this process's standard streams; its exit status, -1 when it could not run.
int run_command(const std::vector<std::string>& argv);

}  // namespace tv::test
