// Whole-pipeline figures:
//   convert FFMPEG MODEL INPUT OUTPUT   the conversion pipeline (probe, decode, depth, post, encode)
//   floor   FFMPEG INPUT OUTPUT         FFmpeg alone: decode to raw, encode the same 2W x H frames
//   infer   MODEL RUNS                  session runs alone on one prepared input
// Each prints one line: frames, seconds, frames per second.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <onnxruntime_cxx_api.h>

#include "convert/child_process.h"
#include "convert/depth_worker.h"
#include "convert/ffmpeg_args.h"
#include "convert/pipeline.h"
#include "convert/probe.h"

namespace {

using Clock = std::chrono::steady_clock;

void report(const char* what, uint64_t frames, double seconds) {
  std::printf("%s: %llu frames in %.2f s = %.2f fps\n", what, static_cast<unsigned long long>(frames), seconds,
              static_cast<double>(frames) / seconds);
}

int convert(const char* ffmpeg, const char* model, const char* input, const char* output) {
  const auto start = Clock::now();
  auto probe = tv::probe_video(ffmpeg, input);
  if (!probe) return std::fprintf(stderr, "%s\n", probe.error().c_str()), 1;
  tv::PipelineRun run{ffmpeg, model, input, output, 40.0f, std::nullopt,
                      std::make_shared<tv::ConvertState>(), probe.value()};
  auto r = tv::run_pipeline(run, nullptr);
  if (!r) return std::fprintf(stderr, "%s\n", r.error().c_str()), 1;
  if (!r.value().worker) return std::fprintf(stderr, "%s\n", r.value().worker.error().c_str()), 1;
  report("conversion (frames loop)", r.value().done, tv::seconds_between(r.value().start, r.value().end));
  report("conversion (with probe and model load)", r.value().done, tv::seconds_between(start, Clock::now()));
  return 0;
}

int floor(const char* ffmpeg, const char* input, const char* output) {
  const auto start = Clock::now();
  auto probe = tv::probe_video(ffmpeg, input);
  if (!probe) return std::fprintf(stderr, "%s\n", probe.error().c_str()), 1;
  const uint64_t w = probe.value().width, h = probe.value().height;
  auto dec = tv::spawn_child(ffmpeg, tv::decode_args(input), tv::Stdio::inherit, tv::Stdio::pipe, tv::Stdio::inherit);
  auto enc = tv::spawn_child(ffmpeg, tv::encode_args(w, h, tv::ffmpeg_rate(probe.value().fps), input, output),
                             tv::Stdio::pipe, tv::Stdio::inherit, tv::Stdio::inherit);
  if (!dec || !enc) return std::fprintf(stderr, "spawn failed\n"), 1;
  const auto loop_start = Clock::now();
  std::vector<uint8_t> in(w * h * 3), out(w * h * 6);
  uint64_t frames = 0;
  while (dec.value().stdout_pipe.read_exact(in.data(), in.size())) {
    for (uint64_t y = 0; y < h; ++y) {
      std::memcpy(&out[y * w * 6], &in[y * w * 3], w * 3);
      std::memcpy(&out[y * w * 6 + w * 3], &in[y * w * 3], w * 3);
    }
    if (!enc.value().stdin_pipe.write_all(out.data(), out.size())) break;
    ++frames;
  }
  dec.value().stdout_pipe.close();
  enc.value().stdin_pipe.close();
  tv::wait_child(enc.value());
  tv::wait_child(dec.value());
  report("ffmpeg alone (frames loop)", frames, tv::seconds_between(loop_start, Clock::now()));
  report("ffmpeg alone (with probe)", frames, tv::seconds_between(start, Clock::now()));
  return 0;
}

int infer(const char* model, int runs) {
  Ort::Env env(ORT_LOGGING_LEVEL_FATAL, "bench");
  Ort::SessionOptions options;
  Ort::Session session(env, model, options);
  std::mt19937 rng(5);
  std::vector<uint8_t> picture(tv::DEPTH_VALUES * 3);
  for (auto& b : picture) b = static_cast<uint8_t>(rng());
  std::vector<uint16_t> input(tv::DEPTH_VALUES * 3);
  tv::fill_depth_input(picture.data(), input.data());
  const auto mem = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
  const int64_t shape[] = {1, 3, 518, 518};
  const char* in_names[] = {"pixel_values"};
  const char* out_names[] = {"predicted_depth"};
  auto once = [&] {
    Ort::Value t = Ort::Value::CreateTensor(mem, reinterpret_cast<Ort::Float16_t*>(input.data()), input.size(),
                                            shape, 4);
    auto out = session.Run(Ort::RunOptions{nullptr}, in_names, &t, 1, out_names, 1);
  };
  once();  // warm up
  const auto start = Clock::now();
  for (int i = 0; i < runs; ++i) once();
  report("inference alone", static_cast<uint64_t>(runs), tv::seconds_between(start, Clock::now()));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "convert" && argc == 6) return convert(argv[2], argv[3], argv[4], argv[5]);
  if (mode == "floor" && argc == 5) return floor(argv[2], argv[3], argv[4]);
  if (mode == "infer" && argc == 4) return infer(argv[2], std::stoi(argv[3]));
  std::fprintf(stderr,
               "usage: bench_pipeline convert FFMPEG MODEL INPUT OUTPUT | floor FFMPEG INPUT OUTPUT | infer MODEL RUNS\n");
  return 2;
}
