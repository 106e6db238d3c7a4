#include "platform/linux/process_group.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace tv::platform {
namespace {

// Milliseconds to the deadline for poll, at least 0.
int poll_timeout(Deadline deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return static_cast<int>(std::clamp<long long>(left.count() + 1, 0, 60'000));
}

bool has_exited(pid_t pid) {
  siginfo_t info{};
  for (;;) {
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0) return info.si_pid == pid;
    if (errno != EINTR) return true;  // not our child any more: nothing to wait for
  }
}

}  // namespace

bool drain_until(std::span<const PipeSink> pipes, Deadline deadline) {
  std::vector<pollfd> fds;
  for (const auto& p : pipes) fds.push_back({p.fd, POLLIN, 0});
  size_t open_count = fds.size();
  char buffer[65536];
  while (open_count > 0) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    const int ready = ::poll(fds.data(), fds.size(), poll_timeout(deadline));
    if (ready < 0 && errno != EINTR) return true;  // cannot happen with valid descriptors
    if (ready <= 0) continue;
    for (size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        pipes[i].into->append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        fds[i].fd = -1;  // poll skips negative descriptors
        --open_count;
      }
    }
  }
  return true;
}

bool wait_exit_until(pid_t pid, Deadline deadline) {
  // A descriptor that becomes readable when the process exits; older kernels
  // lack it and get a short poll instead.
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  bool exited = false;
  for (;;) {
    if (has_exited(pid)) {
      exited = true;
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
    if (pidfd >= 0) {
      pollfd fd{pidfd, POLLIN, 0};
      ::poll(&fd, 1, poll_timeout(deadline));
    } else {
      const timespec step{0, 10'000'000};
      ::nanosleep(&step, nullptr);
    }
  }
  if (pidfd >= 0) ::close(pidfd);
  return exited;
}

int end_group(pid_t pid) {
  ::kill(-pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) == -1 && errno == EINTR) {
  }
  return status;
}

}  // namespace tv::platform
