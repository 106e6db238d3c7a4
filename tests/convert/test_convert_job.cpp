// The conversion commands and the job end to end: real FFmpeg, real ONNX
// Runtime, the test clips and models.
#include <fstream>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "convert/commands.h"
#include "convert/pipeline.h"
#include "convert/probe.h"
#include "convert_test_support.h"

namespace tv {
namespace {

using namespace tv::test;

struct JobBench {
  TempDir tmp;
  EventLog log;
  fs::path app = tmp.path / "app";
  AppHandle handle = log.handle(app);
  std::shared_ptr<ConvertState> state = log.watched;

  ConvertReq request(const std::string& clip, const std::string& out_name = "out.3D.mkv") {
    ConvertReq r;
    r.input = fixture(clip).string();
    r.output = (tmp.path / out_name).string();
    r.disparity = 40.0f;
    return r;
  }

  Event final_event() {
    EXPECT_TRUE(log.wait_final());
    for (const auto& e : log.events())
      if (EventLog::is_final(e.name)) return e;
    return {};
  }
};

TEST(ConvertJob, ConvertsAClipIntoSideBySideMatroska) {
  JobBench b;
  install_tools(b.app, fixture("depth_contract.onnx"));
  ConvertReq req = b.request("clip_2s.mp4");
  req.ffmpeg = "/bin/false";  // replaced by the tool folder's FFmpeg
  req.model = "/nonexistent.onnx";
  ASSERT_TRUE(convert_start(b.handle, b.state, req));

  const Event fin = b.final_event();
  ASSERT_EQ(fin.name, "convert-done") << fin.payload.dump();
  EXPECT_FALSE(fin.busy_at_delivery);
  EXPECT_FALSE(convert_busy(*b.state));
  EXPECT_EQ(fin.payload["output"], req.output);
  EXPECT_EQ(fin.payload["frames"], 50);
  EXPECT_GT(fin.payload["elapsed_sec"].get<double>(), 0.0);
  EXPECT_EQ(fin.raw.rfind("{\"output\":" + nlohmann::json(req.output).dump() + ",\"frames\":50,\"elapsed_sec\":", 0), 0u)
      << fin.raw;

  uint64_t last_done = 0;
  for (const auto& e : b.log.events()) {
    if (e.name != "convert-progress") continue;
    EXPECT_TRUE(e.busy_at_delivery);
    const auto& p = e.payload;
    EXPECT_GT(p["done"].get<uint64_t>(), last_done);
    last_done = p["done"];
    EXPECT_EQ(p["total"], 50);
    EXPECT_GT(p["fps"].get<double>(), 0.0);
    EXPECT_GE(p["eta_sec"].get<double>(), 0.0);
    EXPECT_EQ(p["output"], req.output);
    EXPECT_EQ(e.raw.rfind("{\"done\":", 0), 0u) << e.raw;
    EXPECT_NE(e.raw.find(",\"total\":50,\"fps\":"), std::string::npos) << e.raw;
    EXPECT_NE(e.raw.find(",\"eta_sec\":"), std::string::npos) << e.raw;
  }

  const auto info = ffprobe(req.output);
  ASSERT_TRUE(info.is_object()) << "ffprobe could not read the output";
  EXPECT_NE(info["format"]["format_name"].get<std::string>().find("matroska"), std::string::npos);
  bool video = false, audio = false;
  for (const auto& s : info["streams"]) {
    if (s["codec_type"] == "video") {
      video = true;
      EXPECT_EQ(s["codec_name"], "h264");
      EXPECT_EQ(s["width"], 640);
      EXPECT_EQ(s["height"], 240);
    } else if (s["codec_type"] == "audio") {
      audio = true;
      EXPECT_EQ(s["codec_name"], "aac");
      EXPECT_EQ(s["channels"], 2);
    }
  }
  EXPECT_TRUE(video && audio) << info.dump();
  // 50 frames went in.
  const std::string count = run_capture("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                        "stream=nb_read_frames -of csv=p=0 '" + req.output + "'");
  EXPECT_EQ(std::stoi(count), 50);
}

TEST(ConvertJob, CancelMidWayThenStartAgain) {
  JobBench b;
  install_tools(b.app, fixture("depth_contract.onnx"));
  const ConvertReq req = b.request("clip_20s.mp4");
  ASSERT_TRUE(convert_start(b.handle, b.state, req));
  auto second = convert_start(b.handle, b.state, b.request("clip_2s.mp4", "other.mkv"));
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), "A conversion is already running.");

  ASSERT_TRUE(b.log.wait_for("convert-progress"));
  convert_cancel(*b.state);
  const Event fin = b.final_event();
  ASSERT_EQ(fin.name, "convert-cancelled") << fin.payload.dump();
  EXPECT_EQ(fin.payload, req.output);
  EXPECT_FALSE(fin.busy_at_delivery);
  EXPECT_FALSE(fs::exists(req.output));
  EXPECT_FALSE(fs::exists(b.tmp.path / "other.mkv"));
  uint64_t written = 0;
  for (const auto& e : b.log.events())
    if (e.name == "convert-progress") written = e.payload["done"];
  EXPECT_LT(written, 500u);

  // The flag is still set from the cancel; a new start clears it.
  EXPECT_TRUE(b.state->cancel.load());
  JobBench again;
  install_tools(again.app, fixture("depth_contract.onnx"));
  again.state = b.state;
  again.log.watched = b.state;
  again.handle = again.log.handle(again.app);
  ASSERT_TRUE(convert_start(again.handle, again.state, again.request("clip_2s.mp4")));
  EXPECT_EQ(again.final_event().name, "convert-done");
}

TEST(ConvertJob, FailuresEndInConvertErrorAndDeleteTheOutput) {
  struct Case {
    const char* clip;
    const char* model;
    std::string message_prefix;
  };
  const Case cases[] = {
      {"audio_only.m4a", "depth_contract.onnx", "No video stream found in file."},
      {"clip_2s.mp4", "not_a_model.onnx", "model load: "},
      {"clip_2s.mp4", "depth_fp32_out.onnx", "expected a tensor of float16"},
  };
  for (const auto& c : cases) {
    JobBench b;
    install_tools(b.app, fixture(c.model));
    const ConvertReq req = b.request(c.clip);
    std::ofstream(req.output) << "an earlier file";
    ASSERT_TRUE(convert_start(b.handle, b.state, req));
    const Event fin = b.final_event();
    ASSERT_EQ(fin.name, "convert-error") << c.clip << " " << c.model;
    EXPECT_EQ(fin.payload.get<std::string>().rfind(c.message_prefix, 0), 0u) << fin.payload;
    EXPECT_FALSE(fin.busy_at_delivery);
    EXPECT_FALSE(fs::exists(req.output));
    for (const auto& e : b.log.events()) EXPECT_NE(e.name, "convert-progress");
  }
}

TEST(ConvertJob, UnknownFrameCountGivesNoEstimate) {
  // A raw H.264 stream has no duration: total is 0, "done" passes it at the
  // first frame, and every progress event carries "eta_sec" 0.
  JobBench b;
  install_tools(b.app, fixture("depth_contract.onnx"));
  const ConvertReq req = b.request("clip_10s.h264");
  ASSERT_TRUE(convert_start(b.handle, b.state, req));
  const Event fin = b.final_event();
  ASSERT_EQ(fin.name, "convert-done") << fin.payload.dump();
  EXPECT_EQ(fin.payload["frames"], 250);
  size_t progress = 0;
  for (const auto& e : b.log.events()) {
    if (e.name != "convert-progress") continue;
    ++progress;
    EXPECT_EQ(e.payload["total"], 0) << e.raw;
    EXPECT_GT(e.payload["done"].get<uint64_t>(), 0u) << e.raw;
    EXPECT_EQ(e.payload["eta_sec"].get<double>(), 0.0) << e.raw;
  }
  EXPECT_GT(progress, 0u) << "250 frames take longer than 250 ms";
}

TEST(ConvertJob, EncoderThatStopsEarlyEndsInDone) {
  // One second of audio under six of video: "-shortest" ends the encoder,
  // the next write fails, and the frames written so far make the result.
  JobBench b;
  install_tools(b.app, fixture("depth_contract.onnx"));
  const ConvertReq req = b.request("clip_6s_audio_1s.mp4");
  ASSERT_TRUE(convert_start(b.handle, b.state, req));
  const Event fin = b.final_event();
  ASSERT_EQ(fin.name, "convert-done") << fin.payload.dump();
  EXPECT_GT(fin.payload["frames"].get<uint64_t>(), 0u);
  EXPECT_LT(fin.payload["frames"].get<uint64_t>(), 150u);
  EXPECT_FALSE(fin.busy_at_delivery);
  EXPECT_TRUE(fs::exists(req.output));
}

TEST(ConvertPipeline, AFailingFrameStepDoesNotHangOnAWorkerWithAFullQueue) {
  // The step throws at the first frame while the worker keeps decoding a long
  // clip: the queue fills, and the worker must still end so that the job can
  // send its final event.
  TempDir tmp;
  auto probe = probe_video(system_ffmpeg(), fixture("clip_20s.mp4").string());
  ASSERT_TRUE(probe) << probe.error();
  const PipelineRun run{system_ffmpeg(), fixture("depth_contract.onnx"), fixture("clip_20s.mp4").string(),
                        (tmp.path / "out.mkv").string(), 40.0f, std::nullopt,
                        std::make_shared<ConvertState>(), probe.value()};
  struct Ended {
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    std::string what;
  };
  auto ended = std::make_shared<Ended>();
  std::thread([ended, run] {
    std::string what = "returned without an exception";
    try {
      (void)run_pipeline(run, [](uint64_t, std::chrono::steady_clock::time_point) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));  // let the queue fill
        throw std::runtime_error("frame step failed");
      });
    } catch (const std::exception& e) {
      what = e.what();
    }
    std::lock_guard lock(ended->mutex);
    ended->done = true;
    ended->what = what;
    ended->changed.notify_all();
  }).detach();
  std::unique_lock lock(ended->mutex);
  if (!ended->changed.wait_for(lock, std::chrono::seconds(60), [&] { return ended->done; })) {
    ADD_FAILURE() << "run_pipeline never returned: the worker's join waits on a full queue";
    std::fflush(nullptr);
    std::_Exit(1);  // the stuck thread cannot be ended any other way
  }
  EXPECT_EQ(ended->what, "frame step failed");
}

TEST(ConvertStart, ChecksInOrder) {
  TempDir tmp;
  EventLog log;
  auto state = log.watched;
  AppHandle unresolved([](const std::string&, const std::string&) {},
                       []() -> Result<fs::path> { return error("no app folder"); });
  ConvertReq req{(tmp.path / "missing.mp4").string(), (tmp.path / "o.mkv").string(), 40, "", ""};
  state->cancel = true;

  auto r = convert_start(unresolved, state, req);
  EXPECT_EQ(r.error(), "no app folder");

  const fs::path app = tmp.path / "app";
  AppHandle handle = log.handle(app);
  EXPECT_EQ(convert_start(handle, state, req).error(), "Input file not found.");

  req.input = tmp.path.string();  // a folder passes the existence test
  EXPECT_EQ(convert_start(handle, state, req).error(),
            "ffmpeg isn't set up yet \u2014 run the one-time 2D\u21923D setup first.");
  install_tools(app, "");
  EXPECT_EQ(convert_start(handle, state, req).error(),
            "Depth model isn't set up yet \u2014 run the one-time 2D\u21923D setup first.");
  EXPECT_FALSE(state->busy.load());
  EXPECT_TRUE(state->cancel.load());  // failed checks touch neither flag

  std::ofstream(app / "tools" / "depth_fp16.onnx") << "any size will do";
  // The source itself as the target (here through a link) would be overwritten.
  fs::copy_file(fixture("clip_2s.mp4"), tmp.path / "source.mp4");
  fs::create_symlink(tmp.path / "source.mp4", tmp.path / "link.mp4");
  ConvertReq onto_itself{(tmp.path / "source.mp4").string(), (tmp.path / "link.mp4").string(), 40, "", ""};
  EXPECT_EQ(convert_start(handle, state, onto_itself).error(), "The output file is the same as the input file.");
  EXPECT_FALSE(state->busy.load());
  EXPECT_EQ(fs::file_size(tmp.path / "source.mp4"), fs::file_size(fixture("clip_2s.mp4")));

  state->busy = true;
  EXPECT_EQ(convert_start(handle, state, req).error(), "A conversion is already running.");
  EXPECT_TRUE(state->cancel.load());
  EXPECT_TRUE(convert_busy(*state));
  state->busy = false;
  EXPECT_TRUE(log.events().empty());
}

TEST(ConvertReqJson, Reading) {
  auto ok = convert_req_from_json(
      nlohmann::json::parse(R"({"input":"a.mp4","output":"b.mkv","disparity":40,"extra":[1]})"));
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(ok.value().input, "a.mp4");
  EXPECT_EQ(ok.value().output, "b.mkv");
  EXPECT_EQ(ok.value().disparity, 40.0f);
  EXPECT_EQ(ok.value().ffmpeg, "");

  auto tools = convert_req_from_json(nlohmann::json::parse(
      R"({"input":"a","output":"b","disparity":12.5,"ffmpeg":"/x/ffmpeg","model":null})"));
  ASSERT_TRUE(tools);
  EXPECT_EQ(tools.value().ffmpeg, "/x/ffmpeg");
  EXPECT_EQ(tools.value().disparity, 12.5f);

  struct Bad {
    const char* json;
    const char* mentions;
  };
  const Bad bad[] = {
      {R"({"input":"a","output":"b"})", "disparity"},
      {R"({"output":"b","disparity":1})", "input"},
      {R"({"input":"a","disparity":1})", "output"},
      {R"({"input":"a","output":"b","disparity":"40"})", "f32"},
      {R"({"input":5,"output":"b","disparity":1})", "string"},
      {R"({"input":"a","output":"b","disparity":1,"ffmpeg":3})", "string"},
      {R"([1,2])", "ConvertReq"},
  };
  for (const auto& c : bad) {
    auto r = convert_req_from_json(nlohmann::json::parse(c.json));
    ASSERT_FALSE(r) << c.json;
    EXPECT_NE(r.error().find(c.mentions), std::string::npos) << r.error();
  }
}

TEST(ConvertProbe, RealFfmpeg) {
  TempDir tmp;
  EventLog log;
  const fs::path app = tmp.path / "app";
  AppHandle handle = log.handle(app);
  auto missing = convert_probe(handle, fixture("clip_2s.mp4").string());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "ffmpeg not set up");

  install_tools(app, "");
  auto info = convert_probe(handle, fixture("clip_2s.mp4").string());
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ(info.value().width, 320u);
  EXPECT_EQ(info.value().height, 240u);
  EXPECT_EQ(info.value().fps, 25.0);
  EXPECT_EQ(info.value().frames, 50u);
  EXPECT_EQ(info.value().duration_sec, 2.0);

  for (const char* input : {"audio_only.m4a", "no_such_file.mp4"}) {
    auto none = convert_probe(handle, fixture(input).string());
    ASSERT_FALSE(none) << input;
    EXPECT_EQ(none.error(), "No video stream found in file.");
  }

  auto no_program = probe_video(tmp.path / "nothing-here", fixture("clip_2s.mp4").string());
  ASSERT_FALSE(no_program);
  EXPECT_EQ(no_program.error(), "ffmpeg probe failed to start: No such file or directory");
}

}  // namespace
}  // namespace tv
