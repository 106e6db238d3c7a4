#pragma once
// Shared pieces of the converter tests: the fixture folder (models and clips
// built by make_fixtures.py), temporary app folders, and an event recorder.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "convert/job_states.h"
#include "platform/file_copy.h"
#include "platform/file_read.h"
#include "platform/files.h"
#include "shell/app_handle.h"
#include "support/literal_path.h"

namespace tv::test {

namespace fs = std::filesystem;

inline fs::path fixture(const std::string& name) { return fs::path(TV_CONVERT_FIXTURES) / name; }

// The FFmpeg the tests run: the system's, or under Wine a Windows build
// (TV_TEST_FFMPEG, test-only).
inline const fs::path& system_ffmpeg() {
#ifdef TV_TEST_FFMPEG
  static const fs::path p = TV_TEST_FFMPEG;
#else
  static const fs::path p = "/usr/bin/ffmpeg";
#endif
  return p;
}

// A fresh folder, removed with the object.
struct TempDir {
  fs::path path;
  TempDir() {
#ifdef _WIN32
    std::random_device random;
    for (int attempt = 0; attempt < 100 && path.empty(); ++attempt) {
      const fs::path candidate = fs::temp_directory_path() / ("tv-convert-" + std::to_string(random()));
      std::error_code ec;
      if (fs::create_directory(candidate, ec)) path = candidate;
    }
    if (path.empty()) std::abort();
#else
    std::string tmpl = (fs::temp_directory_path() / "tv-convert-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    path = tmpl;
#endif
  }
  ~TempDir() {
#ifdef _WIN32
    remove_literally(literal_path(path).native());
#else
    std::error_code ec;
    fs::remove_all(path, ec);
#endif
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
};

struct Event {
  std::string name;
  nlohmann::json payload;
  std::string raw;  // the payload as sent, keys in their order
  bool busy_at_delivery = false;
};

// Records every event; notes the conversion's busy flag as each arrives.
class EventLog {
 public:
  std::shared_ptr<ConvertState> watched = std::make_shared<ConvertState>();

  AppHandle handle(fs::path app_folder) {
    return AppHandle(
        [this](const std::string& name, const std::string& payload) {
          std::lock_guard lock(mutex_);
          events_.push_back({name, nlohmann::json::parse(payload), payload, watched->busy.load()});
          changed_.notify_all();
        },
        [app_folder]() -> Result<fs::path> { return app_folder; });
  }

  // Waits for the next event that ends a conversion (or the time-out).
  bool wait_final(std::chrono::seconds timeout = std::chrono::seconds(120)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return final_index_locked() >= 0; });
  }

  // Waits until an event of this name arrived.
  bool wait_for(const std::string& name, std::chrono::seconds timeout = std::chrono::seconds(60)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] {
      for (const auto& e : events_)
        if (e.name == name || is_final(e.name)) return true;
      return false;
    });
  }

  std::vector<Event> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }

  // The event that ended the conversion (after wait_final), or an empty one.
  Event final_event() {
    std::lock_guard lock(mutex_);
    const int index = final_index_locked();
    return index < 0 ? Event{} : events_[static_cast<size_t>(index)];
  }

  static bool is_final(const std::string& n) {
    return n == "convert-done" || n == "convert-error" || n == "convert-cancelled";
  }

 private:
  int final_index_locked() const {
    for (size_t i = 0; i < events_.size(); ++i)
      if (is_final(events_[i].name)) return static_cast<int>(i);
    return -1;
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Event> events_;
};

// An app folder whose tools folder holds FFmpeg (a link to the system's)
// and the given model.
inline void install_tools(const fs::path& app_folder, const fs::path& model, bool with_ffmpeg = true) {
  fs::create_directories(app_folder / "tools");
#ifdef _WIN32
  if (with_ffmpeg) fs::copy_file(system_ffmpeg(), app_folder / "tools" / "ffmpeg.exe");
#else
  if (with_ffmpeg) fs::create_symlink(system_ffmpeg(), app_folder / "tools" / "ffmpeg");
#endif
  if (!model.empty()) fs::copy_file(model, app_folder / "tools" / "depth_fp16.onnx");
}

// Copies `from` to `to` (absolute), its folders made, through paths spelt
// out literally: a folder "x." stays "x." on Windows too.
inline void put_file(const fs::path& from, const fs::path& to) {
  ASSERT_TRUE(platform::create_folders(literal_path(to.parent_path())));
  const Result<bool> copied = platform::copy_to_new_file(from, literal_path(to));
  ASSERT_TRUE(copied) << copied.error();
  ASSERT_TRUE(copied.value()) << "already there";
}

// A file's bytes (absolute path), read through the literal path; "(unreadable)" when it cannot be.
inline std::string file_bytes(const fs::path& file) {
  platform::FileBytes read = platform::read_small_file(literal_path(file), size_t{1} << 26);
  return read.outcome == platform::FileBytes::Outcome::read ? std::move(read.bytes) : "(unreadable)";
}

#ifndef _WIN32
// Runs a command and returns its standard output.
inline std::string run_capture(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// ffprobe's view of a media file: its streams and format.
inline nlohmann::json ffprobe(const fs::path& file) {
  const std::string out = run_capture(
      "ffprobe -v error -show_entries stream=codec_type,codec_name,width,height,channels:format=format_name"
      " -of json '" + file.string() + "'");
  return nlohmann::json::parse(out, nullptr, false);
}
#endif

}  // namespace tv::test
