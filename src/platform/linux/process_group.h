#pragma once
// Outside programs run as leaders of process groups of their own, so that one
// past its time limit is stopped together with everything it started.
#include <sys/types.h>

#include <span>
#include <string>

#include "common/time_limit.h"

namespace tv::platform {

struct PipeSink {
  int fd;
  std::string* into;
};

// Reads each pipe to its end; false when the deadline came first.
bool drain_until(std::span<const PipeSink> pipes, Deadline deadline);

// Waits until the child `pid` has exited, leaving it unreaped (its group stays
// addressable); false when the deadline came first.
bool wait_exit_until(pid_t pid, Deadline deadline);

// Kills what is left of the group `pid` leads and reaps `pid`: its wait status.
int end_group(pid_t pid);

}  // namespace tv::platform
