#pragma once
// FFmpeg runs as a child process started from an argument list (no shell, no
// console window). Pipes are owned ends that close when dropped.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/result.h"

namespace tv {

enum class Stdio { inherit, null_device, pipe };

// One end of an OS pipe; closed on destruction. Move-only.
class PipeEnd {
 public:
  PipeEnd() = default;
  explicit PipeEnd(intptr_t handle) : handle_(handle) {}
  PipeEnd(PipeEnd&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }
  PipeEnd& operator=(PipeEnd&& other) noexcept;
  PipeEnd(const PipeEnd&) = delete;
  PipeEnd& operator=(const PipeEnd&) = delete;
  ~PipeEnd() { close(); }

  bool is_open() const { return handle_ != -1; }
  intptr_t native() const { return handle_; }
  void close();

  // Reads up to `size` bytes; 0 at the end of the stream.
  Result<size_t> read_some(void* buffer, size_t size);
  // Fills the buffer completely; false at the end of the stream or on a read
  // error before it is full.
  bool read_exact(void* buffer, size_t size);
  // Writes everything; an error when the reader has gone.
  Status write_all(const void* data, size_t size);

 private:
  intptr_t handle_ = -1;
};

struct ChildProcess {
  intptr_t id = -1;  // pid, or the process handle on Windows
  // What holds it and all it starts: its job on Windows; on Linux -1, or the pid
  // when it leads a process group of its own.
  intptr_t tree = -1;
  PipeEnd stdin_pipe;
  PipeEnd stdout_pipe;
  PipeEnd stderr_pipe;
};

// Starts `program` with `args` (not counting the program itself), with the
// caller's working folder and environment. The error is the system's text.
// A child whose standard input is not ours runs in a process tree of its own
// (a job on Windows, a process group on Linux), which can be stopped whole.
Result<ChildProcess> spawn_child(const std::filesystem::path& program,
                                 const std::vector<std::string>& args, Stdio in, Stdio out,
                                 Stdio err);

// Waits for the child to exit; its status is not looked at.
void wait_child(ChildProcess& child);

// Reads `pipe` to its end into `into` and waits for the child to exit, for at
// most `limit`. Past it the child and everything it started are stopped and the
// answer is false. Either way the child is gone afterwards.
bool finish_child_within(ChildProcess& child, PipeEnd& pipe, std::string& into, std::chrono::seconds limit);

}  // namespace tv
