// Whole-pipeline figures:
//   convert  FFMPEG MODEL INPUT OUTPUT [PLAN]  the conversion pipeline (probe, decode, depth, post, encode)
//   floor    FFMPEG INPUT OUTPUT         FFmpeg alone: decode to raw, encode the same 2W x H frames
//   infer    MODEL RUNS [PLAN]           session runs alone on one prepared input, every session at once
//   accuracy FFMPEG MODEL CLIP SECONDS   the single-precision copy against the model as it is
//   peak     MATMUL_MODEL                the CPU's f32 peak through the runtime's own matrix product
//   cores                                the physical cores the process may use
// Each prints one line: frames, seconds, frames per second (convert and infer
// add the process's peak resident memory).
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <algorithm>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include <sys/resource.h>

#include <onnxruntime_cxx_api.h>

#include "common/path_text.h"
#include "convert/child_process.h"
#include "convert/depth_session.h"
#include "convert/depth_worker.h"
#include "convert/ffmpeg_args.h"
#include "convert/pipeline.h"
#include "convert/probe.h"
#include "depth_precision.h"
#include "platform/cpu_cores.h"

namespace {

using Clock = std::chrono::steady_clock;

void report(const char* what, uint64_t frames, double seconds) {
  std::printf("%s: %llu frames in %.2f s = %.2f fps\n", what, static_cast<unsigned long long>(frames), seconds,
              static_cast<double>(frames) / seconds);
}

void report_memory() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("peak resident memory: %.0f MB\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
}

std::string describe(const tv::DepthSetup& s) {
  if (s.gpu) return "DirectML";
  std::string text = s.single_precision ? "CPU, single-precision copy" : "CPU, half-precision model as it is";
  if (!s.fallback.empty()) text += " (" + s.fallback + ")";
  return text;
}

// "S,T,spin|nospin[,opt=N][,nomempattern][,half]": S sessions of T intra-op
// threads; "half" runs the model as it is instead of its single-precision copy.
std::optional<tv::DepthRuntimePlan> parse_plan(const std::string& text) {
  tv::DepthRuntimePlan plan;
  std::vector<std::string> parts;
  size_t from = 0;
  for (size_t comma; (comma = text.find(',', from)) != std::string::npos; from = comma + 1)
    parts.push_back(text.substr(from, comma - from));
  parts.push_back(text.substr(from));
  if (parts.size() < 3) return std::nullopt;
  plan.sessions = static_cast<unsigned>(std::stoul(parts[0]));
  plan.threads = static_cast<unsigned>(std::stoul(parts[1]));
  plan.spinning = parts[2] == "spin";
  for (size_t i = 3; i < parts.size(); ++i) {
    if (parts[i].rfind("opt=", 0) == 0)
      plan.optimization = static_cast<GraphOptimizationLevel>(std::stoi(parts[i].substr(4)));
    if (parts[i] == "nomempattern") plan.memory_pattern = false;
    if (parts[i] == "half") plan.single_precision = false;
  }
  if (plan.sessions == 0) return std::nullopt;
  return plan;
}

std::string describe(const tv::DepthRuntimePlan& p) {
  std::string s = std::to_string(p.sessions) + " session(s) x " +
                  (p.threads ? std::to_string(p.threads) : std::string("runtime's count of")) + " threads, spinning " +
                  (p.spinning ? "on" : "off");
  if (p.optimization) s += ", optimisation level " + std::to_string(static_cast<int>(*p.optimization));
  if (!p.memory_pattern) s += ", memory pattern off";
  s += p.single_precision ? ", single precision" : ", half precision";
  return s;
}

int convert(const std::filesystem::path& ffmpeg, const std::filesystem::path& model, const char* input,
            const char* output,
            const tv::DepthRuntimePlan& plan) {
  const auto start = Clock::now();
  auto probe = tv::probe_video(ffmpeg, input);
  if (!probe) return std::fprintf(stderr, "%s\n", probe.error().c_str()), 1;
  tv::DepthSetup setup;
  tv::PipelineRun run{ffmpeg, model, input, output, 40.0f, std::nullopt,
                      std::make_shared<tv::ConvertState>(), probe.value(), plan,
                      [&setup](const tv::DepthSetup& s) { setup = s; }};
  auto r = tv::run_pipeline(run, nullptr);
  if (!r) return std::fprintf(stderr, "%s\n", r.error().c_str()), 1;
  if (!r.value().worker) return std::fprintf(stderr, "%s\n", r.value().worker.error().c_str()), 1;
  report(("conversion (frames loop), " + describe(plan)).c_str(), r.value().done,
         tv::seconds_between(r.value().start, r.value().end));
  report("conversion (with probe and model load)", r.value().done, tv::seconds_between(start, Clock::now()));
  std::printf("depth ran on: %s\n", describe(setup).c_str());
  report_memory();
  return 0;
}

int floor(const std::filesystem::path& ffmpeg, const char* input, const char* output) {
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

// Every session runs on its own thread on its own input, all at once: the
// throughput the runtime gives with nothing else on the machine.
int infer(const char* model, int runs, const tv::DepthRuntimePlan& plan) {
  std::vector<std::unique_ptr<Ort::Session>> sessions;
  {
    std::string copy;
    if (plan.single_precision) {
      auto made = tv::single_precision_copy(tv::path_from_utf8(model));
      if (!made) return std::fprintf(stderr, "%s\n", made.error().c_str()), 1;
      copy = std::move(made.value());
    }
    for (unsigned i = 0; i < plan.sessions; ++i)
      sessions.push_back(copy.empty() ? std::make_unique<Ort::Session>(tv::ort_env(), model, tv::cpu_session_options(plan))
                                      : std::make_unique<Ort::Session>(tv::ort_env(), copy.data(), copy.size(),
                                                                       tv::cpu_session_options(plan)));
  }
  std::mt19937 rng(5);
  std::vector<uint8_t> picture(tv::DEPTH_VALUES * 3);
  for (auto& b : picture) b = static_cast<uint8_t>(rng());
  std::vector<uint16_t> input(tv::DEPTH_VALUES * 3);
  tv::fill_depth_input(picture.data(), input.data());
  const auto mem = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
  const int64_t shape[] = {1, 3, 518, 518};
  const char* in_names[] = {"pixel_values"};
  const char* out_names[] = {"predicted_depth"};
  auto once = [&](Ort::Session& session) {
    std::vector<uint16_t> own = input;
    Ort::Value t = Ort::Value::CreateTensor(mem, reinterpret_cast<Ort::Float16_t*>(own.data()), own.size(), shape, 4);
    auto out = session.Run(Ort::RunOptions{nullptr}, in_names, &t, 1, out_names, 1);
  };
  const int per_session = std::max(1, runs / static_cast<int>(plan.sessions));
  auto all = [&](int count) {
    std::vector<std::thread> threads;
    for (auto& s : sessions)
      threads.emplace_back([&, session = s.get()] {
        for (int i = 0; i < count; ++i) once(*session);
      });
    for (auto& t : threads) t.join();
  };
  all(1);  // warm up
  const auto start = Clock::now();
  all(per_session);
  report(("inference alone, " + describe(plan)).c_str(), static_cast<uint64_t>(per_session) * plan.sessions,
         tv::seconds_between(start, Clock::now()));
  report_memory();
  return 0;
}

// The clip through the model as it is and through its copy, both in today's
// session layout.
int accuracy(const std::filesystem::path& ffmpeg, const std::filesystem::path& model, const char* clip,
             uint64_t seconds) {
  tv::DepthRuntimePlan half = tv::default_depth_plan(), single = half;
  half.single_precision = false;
  single.single_precision = true;
  const auto r = tv::test::compare_precisions(ffmpeg, model, clip, seconds, half, single);
  if (!r.error.empty()) return std::fprintf(stderr, "%s\n", r.error.c_str()), 1;
  std::printf("accuracy over %llu frames (%llu with other depth values; copy: %s): normalised depth differs by "
              "%.5f at most (limit 0.002); composed frames PSNR %.1f dB worst, %.1f dB mean (limit 45)\n",
              static_cast<unsigned long long>(r.frames), static_cast<unsigned long long>(r.differing_frames),
              describe(r.candidate).c_str(), r.max_depth_difference, r.min_psnr, r.mean_psnr);
  std::printf("accuracy_ok=%d\n", r.frames >= 60 && r.candidate.single_precision && r.max_depth_difference <= 0.002 &&
                                        r.min_psnr >= 45.0);
  return 0;
}

// A square f32 matrix product (inputs "a" and "b", N x N) on `threads`
// threads: the best of `runs` runs, in FLOP/s. The runtime's matrix kernels
// are chosen for the CPU they run on, as the model's are.
double matmul_flops(const char* model, unsigned threads, int runs) {
  tv::DepthRuntimePlan plan;
  plan.threads = threads;
  plan.spinning = true;
  Ort::Session session(tv::ort_env(), model, tv::cpu_session_options(plan));
  auto type = session.GetInputTypeInfo(0);
  const auto shape = type.GetTensorTypeAndShapeInfo().GetShape();
  const int64_t n = shape.at(0);
  std::vector<float> a(static_cast<size_t>(n * n)), b(a.size());
  std::mt19937 rng(3);
  for (auto& v : a) v = std::uniform_real_distribution<float>(-1, 1)(rng);
  for (auto& v : b) v = std::uniform_real_distribution<float>(-1, 1)(rng);
  const auto mem = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
  const int64_t dims[] = {n, n};
  Ort::Value inputs[] = {Ort::Value::CreateTensor(mem, a.data(), a.size(), dims, 2),
                         Ort::Value::CreateTensor(mem, b.data(), b.size(), dims, 2)};
  const char* in_names[] = {"a", "b"};
  const char* out_names[] = {"c"};
  double best = 0;
  for (int i = 0; i < runs + 1; ++i) {
    const auto start = Clock::now();
    auto out = session.Run(Ort::RunOptions{nullptr}, in_names, inputs, 2, out_names, 1);
    const double s = tv::seconds_between(start, Clock::now());
    if (i > 0) best = std::max(best, 2.0 * static_cast<double>(n) * static_cast<double>(n) * static_cast<double>(n) / s);
  }
  return best;
}

int peak(const char* model) {
  const unsigned cores = tv::platform::physical_cores_available();
  // Many runs on one core: on a busy machine the best of them is the one
  // that had the core to itself longest.
  const double all = matmul_flops(model, cores, 12);
  const double one = matmul_flops(model, 1, 10);
  std::printf("cpu peak fp32 (the runtime's matrix product): %.0f GFLOP/s on %u cores at once; one core %.0f GFLOP/s, "
              "x %u = %.0f GFLOP/s\n", all / 1e9, cores, one / 1e9, cores, one * cores / 1e9);
  std::printf("peak_all=%.0f peak_idle=%.0f\n", all, one * cores);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  auto plan_arg = [&](int i) { return argc > i ? parse_plan(argv[i]) : std::optional(tv::default_depth_plan()); };
  if (mode == "convert" && (argc == 6 || argc == 7) && plan_arg(6))
    return convert(tv::path_from_utf8(argv[2]), tv::path_from_utf8(argv[3]), argv[4], argv[5], *plan_arg(6));
  if (mode == "floor" && argc == 5) return floor(tv::path_from_utf8(argv[2]), argv[3], argv[4]);
  if (mode == "infer" && (argc == 4 || argc == 5) && plan_arg(4)) return infer(argv[2], std::stoi(argv[3]), *plan_arg(4));
  if (mode == "accuracy" && argc == 6) return accuracy(tv::path_from_utf8(argv[2]), tv::path_from_utf8(argv[3]), argv[4], std::stoull(argv[5]));
  if (mode == "peak" && argc == 3) return peak(argv[2]);
  if (mode == "cores" && argc == 2) return std::printf("%u\n", tv::platform::physical_cores_available()), 0;
  std::fprintf(stderr,
               "usage: bench_pipeline convert FFMPEG MODEL INPUT OUTPUT [PLAN] | floor FFMPEG INPUT OUTPUT |\n"
               "       infer MODEL RUNS [PLAN] | accuracy FFMPEG MODEL CLIP SECONDS | peak MATMUL_MODEL | cores\n"
               "PLAN: SESSIONS,THREADS,spin|nospin[,opt=LEVEL][,nomempattern][,half]\n");
  return 2;
}
