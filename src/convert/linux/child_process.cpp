#include "convert/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/linux/process_group.h"

extern char** environ;

namespace tv {
namespace {

std::string system_text(int err) { return std::system_category().message(err); }

struct Pipe {
  int read = -1, write = -1;
};

int make_pipe(Pipe& p) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return errno;
  p.read = fds[0];
  p.write = fds[1];
  return 0;
}

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

PipeEnd& PipeEnd::operator=(PipeEnd&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = other.handle_;
    other.handle_ = -1;
  }
  return *this;
}

void PipeEnd::close() {
  if (handle_ != -1) ::close(static_cast<int>(handle_));
  handle_ = -1;
}

Result<size_t> PipeEnd::read_some(void* buffer, size_t size) {
  for (;;) {
    const ssize_t n = ::read(static_cast<int>(handle_), buffer, size);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return error(system_text(errno));
  }
}

bool PipeEnd::read_exact(void* buffer, size_t size) {
  auto* p = static_cast<uint8_t*>(buffer);
  size_t got = 0;
  while (got < size) {
    auto n = read_some(p + got, size - got);
    if (!n || n.value() == 0) return false;
    got += n.value();
  }
  return true;
}

Status PipeEnd::write_all(const void* data, size_t size) {
  // A reader that has gone raises SIGPIPE in the writing thread: keep it
  // blocked here, take the pending signal back, and report EPIPE instead.
  sigset_t pipe_only, old_mask;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_only, &old_mask);
  const auto* p = static_cast<const uint8_t*>(data);
  int failure = 0;
  while (size > 0) {
    const ssize_t n = ::write(static_cast<int>(handle_), p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      failure = errno;
      break;
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  if (failure == EPIPE && !sigismember(&old_mask, SIGPIPE)) {
    const timespec zero{0, 0};
    while (sigtimedwait(&pipe_only, nullptr, &zero) == -1 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  if (failure != 0) return error(system_text(failure));
  return ok_status();
}

Result<ChildProcess> spawn_child(const std::filesystem::path& program,
                                 const std::vector<std::string>& args, Stdio in, Stdio out,
                                 Stdio err) {
  const Stdio modes[3] = {in, out, err};
  Pipe pipes[3];
  auto close_all = [&] {
    for (auto& p : pipes) {
      close_fd(p.read);
      close_fd(p.write);
    }
  };
  for (int fd = 0; fd < 3; ++fd) {
    if (modes[fd] != Stdio::pipe) continue;
    if (int e = make_pipe(pipes[fd])) {
      close_all();
      return error(system_text(e));
    }
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd = 0; fd < 3; ++fd) {
    if (modes[fd] == Stdio::null_device) {
      posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    } else if (modes[fd] == Stdio::pipe) {
      // dup2 clears close-on-exec on the child's copy only.
      posix_spawn_file_actions_adddup2(&actions, fd == 0 ? pipes[fd].read : pipes[fd].write, fd);
    }
  }
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, pipe_default;
  sigemptyset(&none);
  sigemptyset(&pipe_default);
  sigaddset(&pipe_default, SIGPIPE);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &pipe_default);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  // A child that may read our terminal stays in our group: a background group
  // reading it would be stopped.
  const bool own_group = in != Stdio::inherit;
  if (own_group) {
    posix_spawnattr_setpgroup(&attr, 0);
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  posix_spawnattr_setflags(&attr, flags);

  std::vector<std::string> argv_text;
  argv_text.reserve(args.size() + 1);
  argv_text.push_back(program.native());
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = -1;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    close_all();
    return error(system_text(rc));
  }

  ChildProcess child;
  child.id = pid;
  if (own_group) child.tree = pid;
  if (modes[0] == Stdio::pipe) {
    close_fd(pipes[0].read);
    child.stdin_pipe = PipeEnd(pipes[0].write);
  }
  if (modes[1] == Stdio::pipe) {
    close_fd(pipes[1].write);
    child.stdout_pipe = PipeEnd(pipes[1].read);
  }
  if (modes[2] == Stdio::pipe) {
    close_fd(pipes[2].write);
    child.stderr_pipe = PipeEnd(pipes[2].read);
  }
  return child;
}

void wait_child(ChildProcess& child) {
  if (child.id <= 0) return;
  int status = 0;
  while (waitpid(static_cast<pid_t>(child.id), &status, 0) == -1 && errno == EINTR) {
  }
  child.id = -1;
  child.tree = -1;
}

bool finish_child_within(ChildProcess& child, PipeEnd& pipe, std::string& into, std::chrono::seconds limit) {
  const Deadline deadline = deadline_after(limit);
  const platform::PipeSink sink{static_cast<int>(pipe.native()), &into};
  const pid_t pid = static_cast<pid_t>(child.id);
  bool in_time = platform::drain_until({&sink, 1}, deadline) && platform::wait_exit_until(pid, deadline);
  pipe.close();
  if (child.tree == child.id) {
    platform::end_group(pid);
  } else {
    if (!in_time) ::kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) == -1 && errno == EINTR) {
    }
  }
  child.id = -1;
  child.tree = -1;
  return in_time;
}

}  // namespace tv
