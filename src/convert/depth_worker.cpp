#include "convert/depth_worker.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <onnxruntime_cxx_api.h>

#include "common/path_text.h"
#include "common/system_error_text.h"
#include "convert/depth_session.h"
#include "convert/half.h"
#include "convert/image_resize.h"
#include "convert/ort_api.h"

namespace tv {
namespace {

constexpr float MEAN[3] = {0.485f, 0.456f, 0.406f};
constexpr float STD[3] = {0.229f, 0.224f, 0.225f};

// The model input per channel and byte value: 3 x 256 halves.
const std::array<std::array<uint16_t, 256>, 3>& input_table() {
  static const auto table = [] {
    std::array<std::array<uint16_t, 256>, 3> t{};
    for (int c = 0; c < 3; ++c) {
      for (int v = 0; v < 256; ++v) {
        const float scaled = static_cast<float>(v) / 255.0f;
        const float centred = scaled - MEAN[c];
        t[static_cast<size_t>(c)][static_cast<size_t>(v)] = float_to_half(centred / STD[c]);
      }
    }
    return t;
  }();
  return table;
}

std::string element_type_name(ONNXTensorElementDataType t) {
  switch (t) {
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT: return "float32";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT16: return "float16";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_DOUBLE: return "float64";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_BFLOAT16: return "bfloat16";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT8: return "int8";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT8: return "uint8";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT16: return "int16";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT16: return "uint16";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT32: return "int32";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT32: return "uint32";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64: return "int64";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT64: return "uint64";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_BOOL: return "bool";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_STRING: return "string";
    default: return "element type " + std::to_string(static_cast<int>(t));
  }
}

std::string value_kind(const Ort::Value& v) {
  switch (v.GetTypeInfo().GetONNXType()) {
    case ONNX_TYPE_SEQUENCE: return "a sequence";
    case ONNX_TYPE_MAP: return "a map";
    case ONNX_TYPE_OPTIONAL: return "an optional";
    case ONNX_TYPE_SPARSETENSOR: return "a sparse tensor";
    default: return "a value that is not a tensor";
  }
}

// One loaded model. Several of them let the next frames run while one
// frame's run has parts that leave cores idle.
struct DepthSession {
  std::unique_ptr<Ort::Session> session;
  std::vector<std::string> output_names;
  std::vector<const char*> output_name_ptrs;
};

// From the file, or from the bytes of a copy made in memory.
Result<std::unique_ptr<DepthSession>> load_session(const std::filesystem::path& model, const std::string* bytes,
                                                   const Ort::SessionOptions& options) {
  auto s = std::make_unique<DepthSession>();
  try {
    s->session = bytes ? std::make_unique<Ort::Session>(ort_env(), bytes->data(), bytes->size(), options)
                       : std::make_unique<Ort::Session>(ort_env(), verbatim_path(model).c_str(), options);
    s->output_names = s->session->GetOutputNames();
  } catch (const std::exception& e) {
    return error("model load: " + exception_text(e));
  }
  for (const auto& n : s->output_names) s->output_name_ptrs.push_back(n.c_str());
  return s;
}

// Runs the model on one input and reads its depth map; the error texts are
// the worker's.
Result<std::vector<float>> infer_depth(DepthSession& s, std::vector<uint16_t> input) {
  const Ort::MemoryInfo cpu = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
  static constexpr std::array<int64_t, 4> shape{1, 3, DEPTH_SIZE, DEPTH_SIZE};
  const char* input_names[] = {DEPTH_INPUT_NAME};

  std::vector<Ort::Value> outputs;
  try {
    Ort::Value tensor = Ort::Value::CreateTensor(
        cpu, reinterpret_cast<Ort::Float16_t*>(input.data()), input.size(), shape.data(), shape.size());
    try {
      outputs = s.session->Run(Ort::RunOptions{nullptr}, input_names, &tensor, 1, s.output_name_ptrs.data(),
                               s.output_name_ptrs.size());
    } catch (const Ort::Exception& e) {
      return error(std::string("inference: ") + e.what());
    }
  } catch (const Ort::Exception& e) {
    return error(e.what());
  }

  size_t index = s.output_names.size();
  for (size_t i = 0; i < s.output_names.size(); ++i) {
    if (s.output_names[i] == DEPTH_OUTPUT_NAME) {
      index = i;
      break;
    }
  }
  if (index == s.output_names.size() || index >= outputs.size()) {
    return error(std::string("inference: no output named `") + DEPTH_OUTPUT_NAME + "`");
  }

  std::vector<float> depth;
  try {
    const Ort::Value& out = outputs[index];
    if (!out.IsTensor()) {
      return error("expected a tensor of float16, found " + value_kind(out));
    }
    const auto info = out.GetTensorTypeAndShapeInfo();
    const auto type = info.GetElementType();
    if (type != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT16) {
      return error("expected a tensor of float16, found a tensor of " + element_type_name(type));
    }
    const size_t count = info.GetElementCount();
    if (count < DEPTH_VALUES) {
      return error("inference: output `" + std::string(DEPTH_OUTPUT_NAME) + "` holds " + std::to_string(count) +
                   " values, fewer than 518 x 518");
    }
    depth.resize(count);
    halves_to_floats(reinterpret_cast<const uint16_t*>(out.GetTensorData<Ort::Float16_t>()), count, depth.data());
  } catch (const Ort::Exception& e) {
    return error(e.what());
  }
  return depth;
}

// A frame whose depth is being estimated on a thread of its own.
class InFlight {
 public:
  InFlight(std::vector<uint8_t> rgb, DepthSession& s, std::vector<uint16_t> input)
      : rgb_(std::move(rgb)), outcome_(std::make_unique<Outcome>()) {
    thread_ = std::thread([&s, in = std::move(input), out = outcome_.get()]() mutable {
      try {
        out->depth = infer_depth(s, std::move(in));
      } catch (const std::exception& e) {
        out->failure = exception_text(e);  // out of memory, or the runtime failing where no step expects it
      }
    });
  }
  InFlight(InFlight&&) noexcept = default;
  InFlight& operator=(InFlight&&) = delete;
  ~InFlight() {
    if (thread_.joinable()) thread_.join();
  }

  std::vector<uint8_t>& rgb() { return rgb_; }
  Result<std::vector<float>> depth() {
    if (thread_.joinable()) thread_.join();
    if (!outcome_->depth) return error(outcome_->failure);
    return std::move(*outcome_->depth);
  }

 private:
  struct Outcome {
    std::optional<Result<std::vector<float>>> depth;
    std::string failure;
  };
  std::vector<uint8_t> rgb_;
  std::unique_ptr<Outcome> outcome_;
  std::thread thread_;
};

Status run_worker(DepthJob& job) {
  // DirectML where the runtime has it (Windows with a GPU), one session with
  // otherwise default options; any failure leaves the CPU provider in
  // charge, set up for this machine's cores. Other GPU providers are never
  // asked for.
  if (auto runtime = ensure_onnx_runtime(); !runtime) return runtime;
  bool on_gpu = false;
  DepthSetup setup;
  std::vector<std::unique_ptr<DepthSession>> sessions;
  try {
    Ort::SessionOptions options;
    try {
      options.AppendExecutionProvider("DML", {{"performance_preference", "default"}, {"device_filter", "gpu"}});
      on_gpu = true;
    } catch (const Ort::Exception&) {
      options = cpu_session_options(job.plan);
    }
    unsigned count = on_gpu ? 1 : std::max(1u, job.plan.sessions);
    setup.gpu = on_gpu;
    // On the CPU the single-precision copy where it can be made and loaded;
    // otherwise, and for every error the model has, the file as it is.
    if (!on_gpu && job.plan.single_precision) {
      auto copy = single_precision_copy(job.model, job.plan.copy_memory_limit);
      if (!copy) setup.fallback = copy.error();
      for (unsigned i = 0; copy && i < count; ++i) {
        auto s = load_session(job.model, &copy.value(), options);
        if (!s) {
          setup.fallback = "single-precision copy: " + s.error();
          sessions.clear();
          break;
        }
        sessions.push_back(std::move(s.value()));
      }
      setup.single_precision = !sessions.empty();
    }
    if (!on_gpu && sessions.empty()) {
      const DepthRuntimePlan half = half_precision_plan(job.plan);
      options = cpu_session_options(half);
      count = std::max(1u, half.sessions);
    }
    setup.sessions = count;
    while (sessions.size() < count) {
      auto s = load_session(job.model, nullptr, options);
      if (!s) return error(s.error());
      sessions.push_back(std::move(s.value()));
    }
  } catch (const Ort::Exception& e) {
    return error(std::string("model load: ") + e.what());
  }
  if (job.on_setup) job.on_setup(setup);

  if (job.width > UINT32_MAX || job.height > UINT32_MAX) return error("resize src: image too large");
  std::vector<uint8_t> resized(size_t{DEPTH_SIZE} * DEPTH_SIZE * 3, 0);
  RgbResizer resizer(static_cast<uint32_t>(job.width), static_cast<uint32_t>(job.height), DEPTH_SIZE,
                     DEPTH_SIZE);

  // Frames are read, started and sent in order; the oldest in flight is
  // always finished and sent first, so the job sees the same frames in the
  // same order whatever the number of sessions, and the first failing frame
  // (in frame order) decides the error. Declared after the sessions: the
  // runs still going end before the sessions are released.
  std::deque<InFlight> flight;
  size_t next_session = 0;
  // Finishes the oldest frame in flight; a result means the worker ends.
  auto finish_oldest = [&]() -> std::optional<Status> {
    InFlight f = std::move(flight.front());
    flight.pop_front();
    auto depth = f.depth();
    if (!depth) return Status(error(depth.error()));
    if (!job.sender.send(DepthFrame{std::move(f.rgb()), std::move(depth.value())})) return ok_status();
    return std::nullopt;
  };
  // Every frame already read is still sent before the worker ends.
  auto end_with = [&](Status result) -> Status {
    while (!flight.empty()) {
      if (auto end = finish_oldest()) return *end;
    }
    return result;
  };

  for (;;) {
    if (job.state->cancel.load()) return end_with(ok_status());

    std::vector<uint8_t> rgb(job.bytes_per_frame, 0);
    if (!job.decoder.read_exact(rgb.data(), rgb.size())) return end_with(ok_status());

    if (rgb.size() < job.width * job.height * 3) {
      return end_with(error("resize src: the frame buffer is smaller than its width x height x 3"));
    }
    // Triangle filter whose support widens by the scale factor when
    // shrinking; the whole frame, aspect not kept.
    if (auto resized_ok = resizer.resize(rgb.data(), rgb.size(), resized.data()); !resized_ok) {
      return end_with(error("resize: " + resized_ok.error()));
    }

    std::vector<uint16_t> input(DEPTH_VALUES * 3, 0);
    fill_depth_input(resized.data(), input.data());

    if (sessions.size() == 1) {
      auto depth = infer_depth(*sessions[0], std::move(input));
      if (!depth) return error(depth.error());
      if (!job.sender.send(DepthFrame{std::move(rgb), std::move(depth.value())})) return ok_status();
      continue;
    }
    if (flight.size() == sessions.size()) {
      if (auto end = finish_oldest()) return *end;
    }
    DepthSession& s = *sessions[next_session];
    next_session = (next_session + 1) % sessions.size();
    flight.emplace_back(std::move(rgb), s, std::move(input));
  }
}

}  // namespace

uint16_t depth_input_value(int channel, uint8_t byte) {
  return input_table()[static_cast<size_t>(channel)][byte];
}

void fill_depth_input(const uint8_t* rgb518, uint16_t* input) {
  const auto& t = input_table();
  uint16_t* r = input;
  uint16_t* g = input + DEPTH_VALUES;
  uint16_t* b = input + 2 * DEPTH_VALUES;
  for (size_t p = 0; p < DEPTH_VALUES; ++p) {
    r[p] = t[0][rgb518[3 * p]];
    g[p] = t[1][rgb518[3 * p + 1]];
    b[p] = t[2][rgb518[3 * p + 2]];
  }
}

Status depth_worker(DepthJob job) {
  Status result = ok_status();
  try {
    result = run_worker(job);
  } catch (const std::exception& e) {
    // Out of memory, or the runtime failing where no step expects it.
    result = error(exception_text(e));
  }
  // Closing our end is what stops a decoder that is still producing frames.
  job.decoder.close();
  job.state.reset();
  job.sender.reset();
  return result;
}

DepthWorkerThread::DepthWorkerThread(DepthJob job)
    : thread_([this, j = std::move(job)]() mutable { result_.emplace(depth_worker(std::move(j))); }) {}

DepthWorkerThread::~DepthWorkerThread() {
  if (thread_.joinable()) thread_.join();
}

Status DepthWorkerThread::join() {
  if (thread_.joinable()) thread_.join();
  if (!result_) return error("depth worker ended without a result");
  return *result_;
}

}  // namespace tv
