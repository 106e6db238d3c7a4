#pragma once
// One conversion: probe, decoder, depth worker, post-processing, encoder,
// progress events and exactly one final event, sent after `busy` is cleared.
#include <memory>
#include <string>
#include <thread>

#include "convert/job_states.h"
#include "shell/app_handle.h"

namespace tv {

struct ConvertReq {
  std::string input;
  std::string output;
  float disparity = 0;
  std::string ffmpeg;  // always replaced by the tool path
  std::string model;   // always replaced by the tool path
};

struct ConvertJob {
  AppHandle app;
  std::shared_ptr<ConvertState> state;
  ConvertReq req;
};

inline constexpr const char* EVENT_CONVERT_PROGRESS = "convert-progress";
inline constexpr const char* EVENT_CONVERT_DONE = "convert-done";
inline constexpr const char* EVENT_CONVERT_ERROR = "convert-error";
inline constexpr const char* EVENT_CONVERT_CANCELLED = "convert-cancelled";

// True when the two names (UTF-8) reach one file: the same path in the form
// the system takes literally, or one file by its identity where both exist.
bool names_same_file(const std::string& a, const std::string& b);

// The thread body; reports only through events.
void run_convert_job(ConvertJob job);

// Starts run_convert_job on a new thread.
std::thread spawn_convert_job(ConvertJob job);

}  // namespace tv
