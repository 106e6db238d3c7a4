#pragma once
// The one-time tool download: the depth model and FFmpeg are fetched over
// HTTPS into the tools folder, reporting through "deps-progress",
// "deps-done" and "deps-error".
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "common/result.h"
#include "convert/job_states.h"
#include "shell/app_handle.h"

namespace tv {

// Where the tools come from. The normal build uses default_download_settings();
// tests point host and CA bundle at their own loopback server.
struct DownloadSettings {
  std::string host;           // host[:port] of the maker's web server
  std::string ffmpeg_sha256;  // expected digest of the FFmpeg file, hex
  std::string model_path;     // URL path of the depth model
  std::string ffmpeg_path;    // URL path of FFmpeg
  std::string ca_bundle;      // PEM file of trusted CAs; empty = the system store
  // Stall guard: a connection not made within `connect_timeout` fails the
  // request; a transfer below `low_speed_bytes` a second for `low_speed_time`
  // ends (a read error once the body has begun), so `busy` is always cleared.
  std::chrono::seconds connect_timeout{30};
  long low_speed_bytes = 1;
  std::chrono::seconds low_speed_time{60};
};

// The values fixed at build time (config/downloads.json).
DownloadSettings default_download_settings();

// "https://" + host + path.
std::string download_url(const DownloadSettings& settings, const std::string& path);

struct DepsProgress {
  std::string item;
  uint64_t received = 0;
  uint64_t total = 0;
  double pct = 0.0;
};

// "Content-Length" as u64: a leading "+" is accepted; empty, negative,
// non-numeric or overflowing values give 0.
uint64_t parse_content_length(const std::string& value);

// Sends one "deps-progress" event; a failure to send is ignored.
void emit_deps_progress(const AppHandle& app, const DepsProgress& progress);

// Fetches one item to `dest` through "<dest without extension>.part". Request
// failures read "download {item} failed: {reason}"; file and body-read
// failures are the bare system or transfer text.
Status download_file(const AppHandle& app, const std::string& item, const std::string& url,
                     const std::filesystem::path& dest, const DownloadSettings& settings);

// The job's thread body: fetches each tool that is absent or too small, clears
// `busy`, then sends "deps-done" or "deps-error".
void download_deps(AppHandle app, std::shared_ptr<DepsState> state, DownloadSettings settings);

// The command's logic: claims `busy` by compare-and-swap ("A download is already
// running." when taken), starts the job on a detached thread and returns.
Status start_deps_download(const AppHandle& app, const std::shared_ptr<DepsState>& state);
Status start_deps_download(const AppHandle& app, const std::shared_ptr<DepsState>& state,
                           DownloadSettings settings);

}  // namespace tv
