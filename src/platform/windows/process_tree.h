#pragma once
// Outside programs run in job objects of their own, so that one past its time
// limit is stopped together with everything it started.
#include <windows.h>

#include <span>
#include <string>

#include "common/result.h"
#include "common/time_limit.h"

namespace tv::platform {

// Puts `process`, created with CREATE_SUSPENDED, into a new job that ends all
// it holds when its last handle closes, then lets `thread` run. The job's
// handle; on failure the process is ended and the system's text comes back.
Result<HANDLE> run_in_new_job(HANDLE process, HANDLE thread);

// Waits for `process` to end; false when the deadline came first.
bool wait_process_until(HANDLE process, Deadline deadline);

struct PipeSink {
  HANDLE pipe;
  std::string* into;
};

// Reads the pipes as `process` writes them, until each has no writer left or
// `process` has ended and nothing it wrote is left unread: a process it
// started, or a console helper of the system's, may hold a writing end long
// after. When the deadline comes first, everything in `job` is ended and the
// answer is false.
bool drain_until(std::span<const PipeSink> pipes, HANDLE process, HANDLE job, Deadline deadline);

}  // namespace tv::platform
