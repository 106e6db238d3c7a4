#pragma once
// The two background jobs' shared flags, registered with the state manager.
#include <atomic>

namespace tv {

// One conversion at a time: `busy` is claimed by convert_start and cleared by
// the job before its final event; `cancel` is polled by the depth worker.
struct ConvertState {
  std::atomic<bool> busy{false};
  std::atomic<bool> cancel{false};
};

// The tool download job's flag, claimed by convert_download_deps.
struct DepsState {
  std::atomic<bool> busy{false};
};

}  // namespace tv
