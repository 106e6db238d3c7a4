// The tool download on Windows (libcurl with Schannel, libsodium's SHA-256,
// wide paths) against the host's HTTPS site (windows_https_site.sh).
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>

#include <nlohmann/json.hpp>

#include "convert/job_states.h"
#include "convert/tool_paths.h"
#include "deps/download_deps.h"
#include "deps/sha256_file.h"
#include "platform/file_read.h"
#include "support/literal_path.h"

namespace tv {
namespace {

namespace fs = std::filesystem;

// The last event the download reported, with its payload parsed from JSON.
struct Final {
  std::string name;
  nlohmann::json payload;
};

// Keeps the last event; the record outlives the test for a job thread that does.
struct Events {
  struct Shared {
    std::shared_ptr<DepsState> state = std::make_shared<DepsState>();
    // The mutex guards last. changed is notified on every event so that wait_final can re-check
    // its predicate.
    std::mutex mutex;
    std::condition_variable changed;
    Final last;
  };
  std::shared_ptr<Shared> shared = std::make_shared<Shared>();

  AppHandle handle(fs::path app_folder) {
    return AppHandle(
        [s = shared](const std::string& name, const std::string& payload) {
          std::lock_guard lock(s->mutex);
          s->last = {name, nlohmann::json::parse(payload)};
          s->changed.notify_all();
        },
        [app_folder]() -> Result<fs::path> { return app_folder; });
  }
  Final wait_final() {
    std::unique_lock lock(shared->mutex);
    // Returns on deps-done or deps-error, or after 120 s with whatever event came last, so a stuck
    // download fails the name check instead of hanging the suite.
    shared->changed.wait_for(lock, std::chrono::seconds(120), [&] {
      return shared->last.name == "deps-done" || shared->last.name == "deps-error";
    });
    return shared->last;
  }
};

class WindowsDownload : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    // A random suffix keeps runs apart, and the accented and CJK characters force wide paths. The
    // char8_t cast turns the ASCII digits into a u8string for concatenation.
    app_ = fs::temp_directory_path() / fs::path(u8"tv-deps-\u00e9\u65e5-" + std::u8string(reinterpret_cast<const char8_t*>(std::to_string(random()).c_str())));
    settings_.host = "localhost:48443";
    settings_.model_path = "/tessvane/models/depth_fp16.onnx";
    settings_.ffmpeg_path = "/tessvane/tools/ffmpeg.exe";
    // The bundle is the site's own CA, so the download accepts the host's certificate.
    settings_.ca_bundle = (site_ / "ca.pem").string();
    // The expected digest is taken from the site's copy, so the passing case matches whatever file
    // is served.
    const auto digest = sha256_file_hex(site_ / "www" / "tessvane" / "tools" / "ffmpeg.exe");
    ASSERT_TRUE(digest.ok()) << digest.error();
    settings_.ffmpeg_sha256 = digest.value();
  }
  void TearDown() override {
    // Removal goes through the literal form because the trailing-dot test sets app_ to a name that
    // ordinary Win32 path handling would trim.
    test::remove_literally(test::literal_path(app_).native());
  }
  Final run() {
    // Each call starts a new download on the same shared state and blocks until a final event.
    EXPECT_TRUE(start_deps_download(events_.handle(app_), events_.shared->state, settings_).ok());
    return events_.wait_final();
  }
  const fs::path site_ = TV_TEST_HTTPS_SITE;
  fs::path app_;
  DownloadSettings settings_;
  Events events_;
};

TEST(Sha256File, MatchesTheKnownDigestOfAbcUnderAWidePath) {
  const fs::path file = fs::temp_directory_path() / fs::path(u8"abc-\u00e9\u65e5.txt");
  {
    // _wfopen takes the wide native path, so the file gets its real non-ASCII name.
    std::FILE* out = _wfopen(file.c_str(), L"wb");
    ASSERT_NE(out, nullptr);
    std::fputs("abc", out);
    std::fclose(out);
  }
  const auto d = sha256_file_hex(file);
  fs::remove(file);
  ASSERT_TRUE(d.ok()) << d.error();
  EXPECT_EQ(d.value(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST_F(WindowsDownload, BothToolsArriveInANonAsciiAppFolder) {
  const Final last = run();
  EXPECT_EQ(last.name, "deps-done") << last.payload.dump();
  // Exact sizes, not mere existence, show that each file was written whole.
  EXPECT_EQ(fs::file_size(app_ / "tools" / "depth_fp16.onnx"), MIN_MODEL_BYTES);
  EXPECT_EQ(fs::file_size(app_ / "tools" / "ffmpeg.exe"), MIN_FFMPEG_BYTES);
  EXPECT_EQ(sha256_file_hex(app_ / "tools" / "ffmpeg.exe").value(), settings_.ffmpeg_sha256);
}

TEST_F(WindowsDownload, WrongDigestNeverGetsTheFinalName) {
  // Sixty-four zeros form a well-formed hex digest other than the served file's, so only the
  // tool's check fails.
  settings_.ffmpeg_sha256 = std::string(64, '0');
  const Final last = run();
  EXPECT_EQ(last.name, "deps-error");
  // The model stays in place: a refused tool does not undo the earlier download.
  EXPECT_TRUE(fs::exists(app_ / "tools" / "depth_fp16.onnx"));
  EXPECT_FALSE(fs::exists(app_ / "tools" / "ffmpeg.exe"));
}

TEST_F(WindowsDownload, ToolsArriveInAnAppFolderNamedWithATrailingDot) {
  const fs::path trimmed = app_;
  // app_ is changed before the run, so TearDown removes the dotted folder. trimmed keeps the name
  // that a trimming path API would use instead.
  app_ = trimmed.native() + L".";
  // A refused FFmpeg leaves no part file behind; the next download puts it in place.
  settings_.ffmpeg_sha256 = std::string(64, '0');
  // Read before the first run so the correct digest is ready for the second.
  const std::string digest = sha256_file_hex(site_ / "www" / "tessvane" / "tools" / "ffmpeg.exe").value();
  Final last = run();
  EXPECT_EQ(last.name, "deps-error");
  EXPECT_EQ(platform::file_status(test::literal_path(app_ / "tools" / "depth_fp16.onnx")).size, MIN_MODEL_BYTES);
  EXPECT_TRUE(platform::names_nothing(test::literal_path(app_ / "tools" / "ffmpeg.part")));
  EXPECT_TRUE(platform::names_nothing(test::literal_path(app_ / "tools" / "ffmpeg.exe")));

  settings_.ffmpeg_sha256 = digest;
  {
    // Cleared under the lock; otherwise the second wait_final would see the first run's deps-error
    // and return at once.
    std::lock_guard lock(events_.shared->mutex);
    events_.shared->last = {};
  }
  last = run();
  EXPECT_EQ(last.name, "deps-done") << last.payload.dump();
  EXPECT_EQ(platform::file_status(test::literal_path(app_ / "tools" / "ffmpeg.exe")).size, MIN_FFMPEG_BYTES);
  EXPECT_EQ(sha256_file_hex(app_ / "tools" / "ffmpeg.exe").value(), digest);
  // Nothing exists under the trimmed name, so the tools went into the dotted folder.
  EXPECT_TRUE(platform::names_nothing(test::literal_path(trimmed)));
}

TEST_F(WindowsDownload, MissingFileFailsTheRequest) {
  // A path the site does not serve. The failed request must leave no model file behind.
  settings_.model_path = "/tessvane/models/none.onnx";
  const Final last = run();
  EXPECT_EQ(last.name, "deps-error");
  EXPECT_FALSE(fs::exists(app_ / "tools" / "depth_fp16.onnx"));
}

}  // namespace
}  // namespace tv
