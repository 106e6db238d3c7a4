/*
 * Runs outside programs inside kill-on-close job objects, and waits for them or reads their output
 * pipes against a steady-clock deadline. wait_milliseconds turns the deadline into a Win32 timeout
 * that both waiting functions use. drain_until peeks at each pipe before reading, so no read waits
 * on an empty pipe, and it ends the whole job when the deadline passes.
 */
#include "platform/windows/process_tree.h"

#include <vector>

#include "common/system_error_text.h"

namespace tv::platform {
namespace {

DWORD wait_milliseconds(Deadline deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) return 0;
  // One millisecond is added because the cast truncates: 1.5 ms left gives 1, then a 2 ms wait, so
  // a wait does not wake just short of the deadline and spin. The cap keeps far deadlines well
  // below INFINITE.
  return left.count() >= 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<DWORD>(left.count() + 1);
}

}  // namespace

Result<HANDLE> run_in_new_job(HANDLE process, HANDLE thread) {
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  // Any failure ends the suspended process, so it never runs outside a job.
  if (job == nullptr ||
      !SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits) ||
      !AssignProcessToJobObject(job, process)) {
    const DWORD e = GetLastError();
    if (job != nullptr) CloseHandle(job);
    TerminateProcess(process, 1);
    return error(windows_error_text(e));
  }
  // The process's first thread starts only now, once the job holds the process.
  ResumeThread(thread);
  return job;
}

bool wait_process_until(HANDLE process, Deadline deadline) {
  for (;;) {
    const DWORD waited = WaitForSingleObject(process, wait_milliseconds(deadline));
    if (waited != WAIT_TIMEOUT) return true;  // ended, or no longer anything to wait for
    // A timeout before the deadline came from a wait shorter than the time left, so it waits
    // again.
    if (std::chrono::steady_clock::now() >= deadline) return false;
  }
}

bool drain_until(std::span<const PipeSink> pipes, HANDLE process, HANDLE job, Deadline deadline) {
  std::vector<bool> open(pipes.size(), true);
  std::vector<char> buffer(65536);
  for (;;) {
    // Looked at before the pipes are read: once it has ended, a round that
    // finds nothing has taken everything it wrote.
    const bool ended = WaitForSingleObject(process, 0) != WAIT_TIMEOUT;
    bool got_any = false;
    bool any_open = false;
    for (size_t i = 0; i < pipes.size(); ++i) {
      if (!open[i]) continue;
      DWORD waiting = 0;
      // Fails once every writing end is closed.
      if (!PeekNamedPipe(pipes[i].pipe, nullptr, 0, nullptr, &waiting, nullptr)) {
        open[i] = false;
        continue;
      }
      any_open = true;
      if (waiting == 0) continue;
      DWORD got = 0;
      // Reads no more than is waiting, at most 65536 bytes, so ReadFile returns at once.
      const DWORD want = waiting < buffer.size() ? waiting : static_cast<DWORD>(buffer.size());
      if (!ReadFile(pipes[i].pipe, buffer.data(), want, &got, nullptr)) {
        open[i] = false;
        continue;
      }
      try {
        pipes[i].into->append(buffer.data(), got);
      } catch (...) {
        // Out of memory: what was read so far stays.
      }
      got_any = got_any || got > 0;
    }
    // Done when a whole round read nothing and either the process had ended before the round or no
    // pipe still has a writer.
    if (!got_any && (ended || !any_open)) return true;
    if (std::chrono::steady_clock::now() >= deadline) {
      TerminateJobObject(job, 1);
      return false;
    }
    if (!got_any) {
      const DWORD left = wait_milliseconds(deadline);
      // Sleeps at most 20 ms between empty rounds, less near the deadline, and wakes early when
      // the process ends.
      WaitForSingleObject(process, left < 20 ? left : 20);
    }
  }
}

}  // namespace tv::platform
