#pragma once
// Every outside program run while a command waits has a time limit; past it the
// program is stopped with all it started and the command answers this text.
#include <chrono>
#include <string>
#include <string_view>

namespace tv {

using Deadline = std::chrono::steady_clock::time_point;

inline Deadline deadline_after(std::chrono::seconds limit) { return std::chrono::steady_clock::now() + limit; }

// "ffmpeg probe did not answer within 30 s"
inline std::string no_answer_text(std::string_view what, std::chrono::seconds limit) {
  return std::string(what) + " did not answer within " + std::to_string(limit.count()) + " s";
}

}  // namespace tv
