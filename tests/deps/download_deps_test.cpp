// The tool download job against a real HTTPS server on loopback.
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "convert/job_states.h"
#include "convert/tool_paths.h"
#include "deps/download_deps.h"
#include "deps/sha256_file.h"
#include "https_test_server.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace tv {
namespace {

// The request paths the loopback server must log, in the order the job asks for them.
const std::string MODEL_PATH = "/tessvane/models/depth_fp16.onnx";
const std::string FFMPEG_PATH = std::string("/tessvane/tools/") + FFMPEG_FILE_NAME;

// One delivered event, with its JSON payload already parsed.
struct Event {
  std::string name;
  json payload;
  // The job's busy flag, read inside the sender. A final event with this false shows that busy was
  // cleared before the event went out.
  bool busy_at_delivery;
};

// Records every event the job sends, with the busy flag as seen at that moment.
// The record is shared with the handle, so a job thread that outlives a test
// never touches freed memory.
struct Recorder {
  // Everything the sender touches, owned jointly by the recorder and by the sender of each handle.
  struct Shared {
    std::shared_ptr<DepsState> state = std::make_shared<DepsState>();
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Event> events;
  };
  std::shared_ptr<Shared> shared = std::make_shared<Shared>();

  DepsState& state() { return *shared->state; }
  const std::shared_ptr<DepsState>& state_ptr() { return shared->state; }

  // The sender appends under the mutex and wakes waiters. It captures the shared block by value,
  // so the block outlives the recorder for as long as the job thread holds the handle.
  AppHandle handle(AppHandle::FolderResolver resolver) {
    return AppHandle(
        [s = shared](const std::string& name, const std::string& payload) {
          std::lock_guard lock(s->mutex);
          s->events.push_back({name, json::parse(payload), s->state->busy.load()});
          s->changed.notify_all();
        },
        std::move(resolver));
  }
  AppHandle handle(fs::path app_folder) {
    return handle([app_folder]() -> Result<fs::path> { return app_folder; });
  }

  // Waits for "deps-done" or "deps-error" and returns it.
  Event wait_final() {
    std::unique_lock lock(shared->mutex);
    // Only the last event is checked, so an earlier job's final event must be cleared before
    // waiting again. After 60 s the result is named "timeout", and the caller's name check fails
    // instead of hanging.
    const bool got = shared->changed.wait_for(lock, std::chrono::seconds(60), [&] {
      return !shared->events.empty() && (shared->events.back().name == "deps-done" ||
                                         shared->events.back().name == "deps-error");
    });
    if (!got) return {"timeout", nullptr, false};
    return shared->events.back();
  }

  void clear() {
    std::lock_guard lock(shared->mutex);
    shared->events.clear();
  }

  // Keeps only "deps-progress" events, in delivery order.
  std::vector<Event> progress() {
    std::lock_guard lock(shared->mutex);
    std::vector<Event> out;
    for (const auto& e : shared->events)
      if (e.name == "deps-progress") out.push_back(e);
    return out;
  }
};

// One HTTPS site serves the whole suite and is started once. Each test gets a fresh app folder and
// an empty route table.
class DownloadDepsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { site_ = new test::HttpsTestSite("tv-deps-test"); }
  static void TearDownTestSuite() {
    delete site_;
    site_ = nullptr;
  }

  void SetUp() override {
    ASSERT_TRUE(site_->server->running()) << "the loopback HTTPS server did not start";
    // With no routes every path answers 404, and the request log starts empty, so each test sees
    // only its own requests.
    site_->server->clear_requests();
    site_->server->set_routes(json::object());
    // The tools folder is not created here. Tests either make it through sized_file or expect the
    // job to make it.
    app_folder_ = test::make_temp_dir("tv-deps-app");
    tools_ = app_folder_ / "tools";
    settings_.host = site_->server->host();
    settings_.model_path = MODEL_PATH;
    settings_.ffmpeg_path = FFMPEG_PATH;
    // The job trusts the site's own CA, so the loopback certificate verifies.
    settings_.ca_bundle = site_->ca.ca_cert.string();
    settings_.ffmpeg_sha256 = std::string(64, '0');
  }
  void TearDown() override { fs::remove_all(app_folder_); }

  // A file of the given size without writing its bytes.
  void sized_file(const fs::path& file, uintmax_t size) {
    fs::create_directories(file.parent_path());
    test::write_file(file, "");
    fs::resize_file(file, size);
  }
  fs::path model() const { return tools_ / "depth_fp16.onnx"; }
  fs::path ffmpeg() const { return tools_ / FFMPEG_FILE_NAME; }

  // Serves `bytes` at `path` (with extra route options) from a file.
  void serve(const std::string& path, const std::string& bytes, json options = json::object()) {
    // Each route gets its own body file, named from a hash of its path. The whole accumulated
    // table is sent each time, so earlier routes stay served.
    const auto file = site_->dir / ("body-" + std::to_string(std::hash<std::string>{}(path)));
    test::write_file(file, bytes);
    options["file"] = file.string();
    routes_[path] = options;
    site_->server->set_routes(routes_);
  }

  // The digest the job must accept for `bytes`.
  std::string digest_of(const std::string& bytes) {
    // Hashes with the same function the job's digest is compared against. A failure yields an
    // empty string.
    const auto file = app_folder_ / "digest-input";
    test::write_file(file, bytes);
    auto d = sha256_file_hex(file);
    fs::remove(file);
    return d.ok() ? d.value() : std::string();
  }

  // Starts the job with a handle on this test's recorder and waits for its final event. A refused
  // start fails the test, but the wait still runs.
  Event run_job() {
    EXPECT_TRUE(start_deps_download(recorder_.handle(app_folder_), recorder_.state_ptr(), settings_).ok());
    return recorder_.wait_final();
  }

  static inline test::HttpsTestSite* site_ = nullptr;
  fs::path app_folder_, tools_;
  DownloadSettings settings_;
  json routes_ = json::object();
  Recorder recorder_;
};

// Files of exactly the minimum sizes count as present. The job then ends with a null payload, no
// progress events and no request, and busy is already false when "deps-done" arrives.
TEST_F(DownloadDepsTest, BothToolsPresentSendsNoRequestAndIsDoneAtOnce) {
  sized_file(model(), MIN_MODEL_BYTES);
  sized_file(ffmpeg(), MIN_FFMPEG_BYTES);
  const Event last = run_job();
  EXPECT_EQ(last.name, "deps-done");
  EXPECT_TRUE(last.payload.is_null());
  EXPECT_FALSE(last.busy_at_delivery);
  EXPECT_TRUE(recorder_.progress().empty());
  EXPECT_TRUE(site_->server->requests().empty());
}

// The model is fetched before FFmpeg. Only FFmpeg is given a digest to match; the one-byte model
// body is taken as it is.
TEST_F(DownloadDepsTest, CreatesTheToolsFolderWhenMissing) {
  routes_ = json::object();
  serve(MODEL_PATH, "m");
  const std::string ff = "f";
  settings_.ffmpeg_sha256 = digest_of(ff);
  serve(FFMPEG_PATH, ff);
  ASSERT_FALSE(fs::exists(tools_));
  EXPECT_EQ(run_job().name, "deps-done");
  EXPECT_TRUE(fs::is_directory(tools_));
  EXPECT_EQ(site_->server->requests(), (std::vector<std::string>{MODEL_PATH, FFMPEG_PATH}));
}

TEST_F(DownloadDepsTest, OnlyFfmpegMissingFetchesOnlyFfmpeg) {
  sized_file(model(), MIN_MODEL_BYTES);
  // The FFmpeg body must match this digest. Once saved, it sits under the final name and no part
  // file remains.
  const std::string body = test::pattern_bytes(20'000, 1);
  settings_.ffmpeg_sha256 = digest_of(body);
  serve(FFMPEG_PATH, body);

  const Event last = run_job();
  ASSERT_EQ(last.name, "deps-done") << last.payload.dump();
  EXPECT_EQ(site_->server->requests(), std::vector<std::string>{FFMPEG_PATH});
  EXPECT_EQ(test::read_file(ffmpeg()), body);
  EXPECT_FALSE(fs::exists(tools_ / "ffmpeg.part"));
  // Finished well within 200 ms: the final event is the only one.
  const auto progress = recorder_.progress();
  ASSERT_EQ(progress.size(), 1u);
  // The single progress event carries a total equal to the bytes received, and pct 100.0.
  EXPECT_EQ(progress[0].payload.dump(),
            json::parse(R"({"item":"ffmpeg","received":20000,"total":20000,"pct":100.0})").dump());
  EXPECT_TRUE(last.payload.is_null());
}

// One byte under the minimum counts as missing. The downloaded 500,000 bytes replace the file even
// though they are far below that minimum, so the size floor only decides what to fetch.
TEST_F(DownloadDepsTest, ModelOneByteTooSmallIsFetchedAgainAndReplaced) {
  sized_file(model(), MIN_MODEL_BYTES - 1);
  sized_file(ffmpeg(), MIN_FFMPEG_BYTES);
  const std::string body = test::pattern_bytes(500'000, 2);
  serve(MODEL_PATH, body);

  EXPECT_EQ(run_job().name, "deps-done");
  EXPECT_EQ(site_->server->requests(), std::vector<std::string>{MODEL_PATH});
  EXPECT_EQ(test::read_file(model()), body);
  EXPECT_FALSE(fs::exists(tools_ / "depth_fp16.part"));
}

// Without Content-Length the total is unknown, so throttled events carry total 0 and pct 0. Only
// the final event reports the received size as the total, here 8 × 65,536 = 524,288 bytes.
TEST_F(DownloadDepsTest, ProgressWithoutContentLengthHasTotalZeroUntilTheFinalEvent) {
  sized_file(ffmpeg(), MIN_FFMPEG_BYTES);
  const std::string body = test::pattern_bytes(8 * 65'536, 3);
  serve(MODEL_PATH, body, {{"content_length", false}, {"chunk", 65'536}, {"delay_ms", 120}});

  ASSERT_EQ(run_job().name, "deps-done");
  const auto progress = recorder_.progress();
  ASSERT_GE(progress.size(), 2u);  // about 840 ms of body: throttled events, then the final one
  for (size_t i = 0; i + 1 < progress.size(); ++i) {
    EXPECT_EQ(progress[i].payload["item"], "model");
    EXPECT_EQ(progress[i].payload["total"], 0);
    EXPECT_EQ(progress[i].payload["pct"], 0.0);
    EXPECT_LE(progress[i].payload["received"].get<uint64_t>(), body.size());
  }
  EXPECT_EQ(progress.back().payload.dump(),
            json({{"item", "model"}, {"received", body.size()}, {"total", body.size()},
                  {"pct", 100.0}})
                .dump());
  EXPECT_EQ(test::read_file(model()), body);
}

// With the length announced, the first throttled event has pct = received / total × 100, for
// example 131,072 of 524,288 bytes gives 25.0. It stays below 100 because the body is still
// arriving.
TEST_F(DownloadDepsTest, ThrottledProgressCarriesTheAnnouncedTotal) {
  sized_file(ffmpeg(), MIN_FFMPEG_BYTES);
  const std::string body = test::pattern_bytes(8 * 65'536, 4);
  serve(MODEL_PATH, body, {{"chunk", 65'536}, {"delay_ms", 120}});

  ASSERT_EQ(run_job().name, "deps-done");
  const auto progress = recorder_.progress();
  ASSERT_GE(progress.size(), 2u);
  const auto& first = progress.front().payload;
  EXPECT_EQ(first["total"], body.size());
  const double expected_pct = static_cast<double>(first["received"].get<uint64_t>()) /
                              static_cast<double>(body.size()) * 100.0;
  EXPECT_DOUBLE_EQ(first["pct"].get<double>(), expected_pct);
  EXPECT_LT(first["pct"].get<double>(), 100.0);
}

// The model route answers with a redirect to the mirror path, and the job saves the mirror's body
// under the model name.
TEST_F(DownloadDepsTest, RedirectIsFollowed) {
  sized_file(ffmpeg(), MIN_FFMPEG_BYTES);
  const std::string body = test::pattern_bytes(1000, 5);
  serve("/mirror/depth.onnx", body);
  routes_[MODEL_PATH] = {{"redirect", "/mirror/depth.onnx"}};
  site_->server->set_routes(routes_);
  EXPECT_EQ(run_job().name, "deps-done");
  EXPECT_EQ(test::read_file(model()), body);
}

// A route that redirects to itself must end as a request failure with the "download model failed:
// " wrapper. The cap of 12 logged requests shows the redirects are bounded.
TEST_F(DownloadDepsTest, RedirectLoopFailsTheRequest) {
  routes_[MODEL_PATH] = {{"redirect", MODEL_PATH}};
  site_->server->set_routes(routes_);
  const Event last = run_job();
  ASSERT_EQ(last.name, "deps-error");
  EXPECT_EQ(last.payload.get<std::string>().rfind("download model failed: ", 0), 0u)
      << last.payload.dump();
  EXPECT_FALSE(last.busy_at_delivery);
  EXPECT_LE(site_->server->requests().size(), 12u);
}

// The HTTP error reaches the event inside the request wrapper. FFmpeg is never requested after the
// model fails, and no part file remains.
TEST_F(DownloadDepsTest, NotFoundModelFailsWithTheRequestTextAndSkipsFfmpeg) {
  const Event last = run_job();  // no routes: every path answers 404
  ASSERT_EQ(last.name, "deps-error");
  EXPECT_EQ(last.payload, "download model failed: The requested URL returned error: 404");
  EXPECT_FALSE(last.busy_at_delivery);
  EXPECT_EQ(site_->server->requests(), std::vector<std::string>{MODEL_PATH});
  EXPECT_FALSE(fs::exists(tools_ / "depth_fp16.part"));
}

// Verifying against a CA that did not sign the server certificate fails the request, and nothing
// is written under the model name.
TEST_F(DownloadDepsTest, UntrustedCertificateFailsTheRequest) {
  // A CA of its own that did not issue the server's certificate.
  const fs::path stranger_ca = site_->untrusted_ca_cert();
  ASSERT_FALSE(stranger_ca.empty());
  settings_.ca_bundle = stranger_ca.string();
  const Event last = run_job();
  ASSERT_EQ(last.name, "deps-error");
  EXPECT_EQ(last.payload.get<std::string>().rfind("download model failed: ", 0), 0u)
      << last.payload.dump();
  EXPECT_FALSE(fs::exists(model()));
}

// The cut comes during the body, so the text lacks the "download " wrapper that request failures
// carry. The part file keeps the 100,000 bytes received, and the undersized file under the final
// name is left as it was.
TEST_F(DownloadDepsTest, ConnectionCutMidBodyIsAReadErrorAndKeepsThePartFile) {
  sized_file(model(), MIN_MODEL_BYTES - 1);  // an earlier leftover under the final name
  const std::string body = test::pattern_bytes(400'000, 6);
  serve(MODEL_PATH, body, {{"cut_after", 100'000}});

  const Event last = run_job();
  ASSERT_EQ(last.name, "deps-error");
  const std::string text = last.payload.get<std::string>();
  EXPECT_FALSE(text.empty());
  EXPECT_NE(text.rfind("download ", 0), 0u) << "a read error carries no request wrapper: " << text;
  EXPECT_EQ(test::read_file(tools_ / "depth_fp16.part"), body.substr(0, 100'000));
  EXPECT_EQ(fs::file_size(model()), MIN_MODEL_BYTES - 1);
  EXPECT_FALSE(last.busy_at_delivery);
}

// With a 2 s low-speed limit, the silent 180 s stall must end the transfer well inside 30 s. The
// busy flag must be false by the final event, so a retry is accepted.
TEST_F(DownloadDepsTest, StalledBodyEndsAsAReadErrorWithinTheLowSpeedLimitAndAllowsARetry) {
  // Headers and part of the body, then the server holds the connection silent
  // far longer than this test waits for the final event.
  sized_file(ffmpeg(), MIN_FFMPEG_BYTES);
  const std::string body = test::pattern_bytes(300'000, 10);
  serve(MODEL_PATH, body, {{"stall_after", 100'000}, {"stall_ms", 180'000}});
  settings_.low_speed_time = std::chrono::seconds(2);

  const auto started = std::chrono::steady_clock::now();
  const Event last = run_job();
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_EQ(last.name, "deps-error") << "the stalled download never ended";
  EXPECT_LT(took, std::chrono::seconds(30));
  const std::string text = last.payload.get<std::string>();
  EXPECT_FALSE(text.empty());
  EXPECT_NE(text.rfind("download ", 0), 0u) << "a stall in the body is a read error: " << text;
  EXPECT_FALSE(last.busy_at_delivery);
  EXPECT_EQ(test::read_file(tools_ / "depth_fp16.part"), body.substr(0, 100'000));
  EXPECT_FALSE(fs::exists(model()));

  // The job is over: a second start is accepted and completes.
  serve(MODEL_PATH, body);
  // Serving the body again without stall options replaced the route, so the second job gets the
  // whole body. Clearing the events keeps the first job's "deps-error" from satisfying the next
  // wait.
  recorder_.clear();
  EXPECT_EQ(run_job().name, "deps-done");
  EXPECT_EQ(test::read_file(model()), body);
}

// File-system failures carry the system's bare text, without the request wrapper.
TEST_F(DownloadDepsTest, PartFileThatCannotBeCreatedFailsWithTheSystemText) {
  // A directory where the model part file goes makes opening that file fail, and the event carries
  // only the system's text.
  fs::create_directories(tools_ / "depth_fp16.part");
  serve(MODEL_PATH, "model bytes");
  const Event last = run_job();
  ASSERT_EQ(last.name, "deps-error");
  EXPECT_EQ(last.payload, "Is a directory");
  EXPECT_FALSE(fs::exists(model()));
}

// A directory at the FFmpeg name counts as missing even with content inside, so FFmpeg is fetched
// and its digest passes. Moving the part file onto that name then fails with a bare error. The
// directory survives, and the part file keeps the body.
TEST_F(DownloadDepsTest, DirectoryInPlaceOfFfmpegCountsAsMissingAndFailsTheRename) {
  sized_file(model(), MIN_MODEL_BYTES);
  fs::create_directories(ffmpeg() / "inside");
  const std::string body = "ffmpeg bytes";
  settings_.ffmpeg_sha256 = digest_of(body);
  serve(FFMPEG_PATH, body);
  const Event last = run_job();
  ASSERT_EQ(last.name, "deps-error");
  EXPECT_EQ(last.payload.get<std::string>().rfind("download ", 0), std::string::npos);
  EXPECT_EQ(site_->server->requests(), std::vector<std::string>{FFMPEG_PATH});
  EXPECT_TRUE(fs::is_directory(ffmpeg() / "inside"));
  EXPECT_EQ(test::read_file(tools_ / "ffmpeg.part"), body);
}

// A digest mismatch names SHA-256 and nothing reaches the final name. No progress event shows 100,
// so the 100% event comes only after the digest has passed.
TEST_F(DownloadDepsTest, WrongFfmpegDigestNeverGetsTheFinalName) {
  sized_file(model(), MIN_MODEL_BYTES);
  const std::string body = test::pattern_bytes(2000, 7);
  settings_.ffmpeg_sha256 = digest_of("something else");
  serve(FFMPEG_PATH, body);

  const Event last = run_job();
  ASSERT_EQ(last.name, "deps-error");
  EXPECT_NE(last.payload.get<std::string>().find("SHA-256"), std::string::npos);
  EXPECT_FALSE(fs::exists(ffmpeg()));
  for (const auto& e : recorder_.progress()) EXPECT_NE(e.payload["pct"], 100.0);
}

// Upper-case hex must match as well as the lower-case text the hashing function returns.
TEST_F(DownloadDepsTest, DigestIsComparedWithoutRegardToLetterCase) {
  sized_file(model(), MIN_MODEL_BYTES);
  const std::string body = "ffmpeg bytes";
  settings_.ffmpeg_sha256 = digest_of(body);
  for (auto& c : settings_.ffmpeg_sha256) c = static_cast<char>(std::toupper(c));
  serve(FFMPEG_PATH, body);
  EXPECT_EQ(run_job().name, "deps-done");
  EXPECT_EQ(test::read_file(ffmpeg()), body);
}

// The model finishes first and stays in place when the FFmpeg request answers 404.
TEST_F(DownloadDepsTest, CompletedModelStaysWhenFfmpegFails) {
  const std::string body = test::pattern_bytes(1000, 8);
  serve(MODEL_PATH, body);  // FFmpeg answers 404
  const Event last = run_job();
  ASSERT_EQ(last.name, "deps-error");
  EXPECT_EQ(last.payload, "download ffmpeg failed: The requested URL returned error: 404");
  EXPECT_EQ(test::read_file(model()), body);
}

// Four chunks 150 ms apart keep the first job busy while the second start is refused. Only one
// request reaches the server, so the refused start fetched nothing.
TEST_F(DownloadDepsTest, SecondStartWhileRunningIsRefusedAndOneAfterTheEndRuns) {
  sized_file(ffmpeg(), MIN_FFMPEG_BYTES);
  serve(MODEL_PATH, test::pattern_bytes(4 * 65'536, 9), {{"chunk", 65'536}, {"delay_ms", 150}});
  const AppHandle app = recorder_.handle(app_folder_);
  ASSERT_TRUE(start_deps_download(app, recorder_.state_ptr(), settings_).ok());
  const Status second = start_deps_download(app, recorder_.state_ptr(), settings_);
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error(), "A download is already running.");
  EXPECT_EQ(recorder_.wait_final().name, "deps-done");
  EXPECT_EQ(site_->server->requests().size(), 1u);

  // After the final event a new job starts (here: everything present, done at once).
  sized_file(model(), MIN_MODEL_BYTES);
  // Both tools are now present, so the next job needs no request. The old final event is cleared
  // so the wait sees only the new one.
  recorder_.clear();
  ASSERT_TRUE(start_deps_download(app, recorder_.state_ptr(), settings_).ok());
  EXPECT_EQ(recorder_.wait_final().name, "deps-done");
}

// The start itself succeeds. The resolver's failure arrives as the job's "deps-error", with the
// resolver's text unchanged.
TEST_F(DownloadDepsTest, UnresolvableAppFolderEndsWithItsText) {
  const AppHandle app =
      recorder_.handle([]() -> Result<fs::path> { return error("no home folder"); });
  ASSERT_TRUE(start_deps_download(app, recorder_.state_ptr(), settings_).ok());
  const Event last = recorder_.wait_final();
  EXPECT_EQ(last.name, "deps-error");
  EXPECT_EQ(last.payload, "no home folder");
  EXPECT_FALSE(last.busy_at_delivery);
}

// Only digits with an optional leading plus are read. Anything else gives 0, including empty text
// and a value one past UINT64_MAX.
TEST(ContentLength, ParsesOnlyPlainUnsignedNumbers) {
  const std::pair<std::string, uint64_t> cases[] = {
      {"12345", 12345},
      {"+42", 42},
      {"0", 0},
      {"", 0},
      {"-5", 0},
      {"+", 0},
      {"12a", 0},
      {"1.5", 0},
      {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", 0},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(parse_content_length(text), value) << text;
}

TEST(Sha256File, MatchesTheKnownDigestOfAbc) {
  const auto dir = test::make_temp_dir("tv-sha");
  test::write_file(dir / "abc", "abc");
  auto d = sha256_file_hex(dir / "abc");
  ASSERT_TRUE(d.ok());
  EXPECT_EQ(d.value(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  fs::remove_all(dir);
}

// The build-time settings join host and path into https addresses, carry a 64-character FFmpeg
// digest, and leave the CA bundle empty.
TEST(DownloadSettings, BuildTimeValuesFormHttpsAddresses) {
  const DownloadSettings s = default_download_settings();
  EXPECT_EQ(download_url(s, s.model_path), "https://" + s.host + "/tessvane/models/depth_fp16.onnx");
  EXPECT_EQ(download_url(s, s.ffmpeg_path), "https://" + s.host + "/tessvane/tools/" + FFMPEG_FILE_NAME);
  EXPECT_EQ(s.ffmpeg_sha256.size(), 64u);
  EXPECT_TRUE(s.ca_bundle.empty());
}

}  // namespace
}  // namespace tv
