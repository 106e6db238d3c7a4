#include "platform/windows/process_tree.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "common/system_error_text.h"

namespace tv::platform {
namespace {

DWORD wait_milliseconds(Deadline deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) return 0;
  return left.count() >= 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<DWORD>(left.count() + 1);
}

}  // namespace

Result<HANDLE> run_in_new_job(HANDLE process, HANDLE thread) {
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (job == nullptr ||
      !SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits) ||
      !AssignProcessToJobObject(job, process)) {
    const DWORD e = GetLastError();
    if (job != nullptr) CloseHandle(job);
    TerminateProcess(process, 1);
    return error(windows_error_text(e));
  }
  ResumeThread(thread);
  return job;
}

bool wait_process_until(HANDLE process, Deadline deadline) {
  for (;;) {
    const DWORD waited = WaitForSingleObject(process, wait_milliseconds(deadline));
    if (waited != WAIT_TIMEOUT) return true;  // ended, or no longer anything to wait for
    if (std::chrono::steady_clock::now() >= deadline) return false;
  }
}

bool drain_until(std::span<const PipeSink> pipes, HANDLE job, Deadline deadline) {
  std::mutex lock;
  std::condition_variable changed;
  size_t finished = 0;
  std::vector<std::thread> readers;
  for (const PipeSink& sink : pipes) {
    readers.emplace_back([&, sink] {
      try {
        char buffer[65536];
        DWORD got = 0;
        while (ReadFile(sink.pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) sink.into->append(buffer, got);
      } catch (...) {
        // Out of memory: what was read so far stays.
      }
      std::lock_guard<std::mutex> hold(lock);
      ++finished;
      changed.notify_all();
    });
  }
  bool in_time = true;
  {
    std::unique_lock<std::mutex> hold(lock);
    in_time = changed.wait_until(hold, deadline, [&] { return finished == pipes.size(); });
  }
  // Ending every process of the job closes every writing end, so the readers return.
  if (!in_time) TerminateJobObject(job, 1);
  for (auto& r : readers) r.join();
  return in_time;
}

}  // namespace tv::platform
