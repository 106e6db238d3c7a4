// The single-precision copy of a half-precision model that the CPU sessions
// run: the rewriter on hostile bytes, what the copy computes against the
// model as it is (real ONNX Runtime, real FFmpeg), and the fallback.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>

#include "convert/depth_session.h"
#include "convert/half.h"
#include "convert/model_f32.h"
#include "convert/ort_api.h"
#include "convert/protobuf_wire.h"
#include "convert_test_support.h"
#include "depth_precision.h"

namespace tv {
namespace {

using namespace tv::test;

std::string read_bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

DepthRuntimePlan plan(bool single_precision) {
  DepthRuntimePlan p = default_depth_plan();
  p.single_precision = single_precision;
  return p;
}

TEST(SinglePrecision, CopyOfAHalfPrecisionNetworkMatchesItOnARealLookingClip) {
  // 75 frames of a zoom into the Mandelbrot set: detail at every scale, all moving.
  const auto r = compare_precisions(system_ffmpeg(), fixture("depth_half_vit.onnx"),
                                    fixture("clip_mandelbrot_3s.mp4").string(), 3, plan(false), plan(true));
  ASSERT_EQ(r.error, "");
  EXPECT_GE(r.frames, 60u);
  EXPECT_FALSE(r.reference.single_precision);
  EXPECT_TRUE(r.candidate.single_precision) << r.candidate.fallback;
  // The copy computes differently (no f16 rounding between the nodes) ...
  EXPECT_GT(r.differing_frames, r.frames / 2);
  // ... and within what a viewer could see.
  EXPECT_LE(r.max_depth_difference, 0.002);
  EXPECT_GE(r.min_psnr, 45.0);
  std::printf("%llu frames: normalised depth differs by %.5f at most; PSNR %.1f dB worst, %.1f dB mean\n",
              static_cast<unsigned long long>(r.frames), r.max_depth_difference, r.min_psnr, r.mean_psnr);
}

TEST(SinglePrecision, ModelsTheCopyCannotStandForRunAsTheyAre) {
  struct Case {
    const char* model;
    const char* reason;
  };
  const Case cases[] = {
      {"depth_half_external.onnx", "stored outside the model file"},
      {"depth_half_function.onnx", "functions of its own"},
  };
  for (const auto& c : cases) {
    const auto r = compare_precisions(system_ffmpeg(), fixture(c.model), fixture("clip_mandelbrot_3s.mp4").string(),
                                      1, plan(false), plan(true));
    ASSERT_EQ(r.error, "") << c.model;
    EXPECT_GE(r.frames, 20u) << c.model;
    EXPECT_FALSE(r.candidate.single_precision) << c.model;
    EXPECT_EQ(r.candidate.sessions, half_precision_plan(plan(true)).sessions) << c.model;
    EXPECT_NE(r.candidate.fallback.find(c.reason), std::string::npos) << r.candidate.fallback;
    // Today's results, to the bit.
    EXPECT_EQ(r.differing_frames, 0u) << c.model;
  }
}

TEST(SinglePrecision, OutOfMemoryForTheCopyRunsTheModelAsItIs) {
  const fs::path model = fixture("depth_half_vit.onnx");
  const uint64_t size = fs::file_size(model);
  struct Case {
    const char* label;
    uint64_t limit;
  };
  // Memory for nothing, and memory to read the file but not to make the copy beside it.
  const Case cases[] = {{"reading the file", size - 1}, {"making the copy", size * 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    DepthRuntimePlan low_memory = plan(true);
    low_memory.copy_memory_limit = c.limit;
    const auto r = compare_precisions(system_ffmpeg(), model, fixture("clip_mandelbrot_3s.mp4").string(), 1,
                                      plan(false), low_memory);
    ASSERT_EQ(r.error, "");
    EXPECT_GE(r.frames, 20u);
    EXPECT_FALSE(r.candidate.single_precision);
    EXPECT_EQ(r.candidate.sessions, half_precision_plan(low_memory).sessions);
    EXPECT_NE(r.candidate.fallback.find("not enough memory"), std::string::npos) << r.candidate.fallback;
    EXPECT_EQ(r.differing_frames, 0u) << "not the model as it is";
  }
}

TEST(SinglePrecision, RewriterCountsWhatItChanges) {
  // Contract model: f16 in, Cast to f32, arithmetic, Cast to f16 out.
  auto contract = single_precision_model(read_bytes(fixture("depth_contract.onnx")));
  ASSERT_TRUE(contract) << contract.error();
  EXPECT_EQ(contract.value().tensors, 0u);
  EXPECT_EQ(contract.value().attributes, 1u);
  EXPECT_EQ(contract.value().edges, 2u);
  // The network: every stored weight and Constant is f16.
  const std::string half = read_bytes(fixture("depth_half_vit.onnx"));
  auto vit = single_precision_model(half);
  ASSERT_TRUE(vit) << vit.error();
  EXPECT_GT(vit.value().tensors, 30u);
  EXPECT_EQ(vit.value().attributes, 2u);  // the Casts back to f16 after Softmax
  EXPECT_GT(vit.value().types, 50u);      // inferred shapes
  EXPECT_EQ(vit.value().edges, 2u);
  // Weights twice the size, the rest the same.
  EXPECT_GT(vit.value().bytes.size(), half.size() * 3 / 2);
  EXPECT_LT(vit.value().bytes.size(), half.size() * 2 + 4096);
  // An f32 model gives nothing to do.
  auto f32 = single_precision_model(read_bytes(fixture("depth_fp32_out.onnx")));
  ASSERT_TRUE(f32) << f32.error();  // its input is still f16
  EXPECT_EQ(f32.value().edges, 1u);
}

// Runs a model of one f16 input "x" and one f16 output "y" (two values).
std::vector<uint16_t> run_xy(Ort::Session& session, std::vector<uint16_t> x) {
  const auto mem = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
  const int64_t shape[] = {2};
  Ort::Value in = Ort::Value::CreateTensor(mem, reinterpret_cast<Ort::Float16_t*>(x.data()), x.size(), shape, 1);
  const char* in_names[] = {"x"};
  const char* out_names[] = {"y"};
  auto out = session.Run(Ort::RunOptions{nullptr}, in_names, &in, 1, out_names, 1);
  const auto info = out[0].GetTensorTypeAndShapeInfo();
  EXPECT_EQ(info.GetElementType(), ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT16);
  const auto* y = reinterpret_cast<const uint16_t*>(out[0].GetTensorData<Ort::Float16_t>());
  return std::vector<uint16_t>(y, y + info.GetElementCount());
}

TEST(SinglePrecision, CopyKeepsTheEdgesAndConvertsInsideBranches) {
  // y = x * c + 1 in f16, the constant inside an If branch, c stored as
  // int32_data; every value exact in f16, so both give the same bits.
  // Sessions made here directly, not through a conversion: on Windows the
  // runtime is loaded only on request.
  auto runtime = ensure_onnx_runtime();
  ASSERT_TRUE(runtime) << runtime.error();
  const std::string half = read_bytes(fixture("half_branches.onnx"));
  auto copy = single_precision_model(half);
  ASSERT_TRUE(copy) << copy.error();
  EXPECT_EQ(copy.value().tensors, 4u);     // c, r and the two branch constants
  EXPECT_EQ(copy.value().attributes, 1u);  // the cast back to f16
  EXPECT_EQ(copy.value().edges, 2u);
  Ort::Session original(ort_env(), half.data(), half.size(), Ort::SessionOptions{});
  Ort::Session single(ort_env(), copy.value().bytes.data(), copy.value().bytes.size(), Ort::SessionOptions{});
  for (Ort::Session* s : {&original, &single}) {
    auto type = s->GetInputTypeInfo(0);
    EXPECT_EQ(type.GetTensorTypeAndShapeInfo().GetElementType(), ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT16);
    EXPECT_EQ(s->GetInputNameAllocated(0, Ort::AllocatorWithDefaultOptions()).get(), std::string("x"));
    EXPECT_EQ(s->GetOutputNameAllocated(0, Ort::AllocatorWithDefaultOptions()).get(), std::string("y"));
  }
  const std::vector<uint16_t> x{float_to_half(2.0f), float_to_half(-0.5f)};
  const auto expected = run_xy(original, x);
  ASSERT_EQ(expected, (std::vector<uint16_t>{float_to_half(4.0f), float_to_half(2.0f)}));
  EXPECT_EQ(run_xy(single, x), expected);
}

std::string varint_field(uint32_t number, uint64_t v) {
  std::string s;
  pb::put_varint_field(s, number, v);
  return s;
}

std::string bytes_field(uint32_t number, const std::string& v) {
  std::string s;
  pb::put_bytes_field(s, number, v);
  return s;
}

TEST(SinglePrecision, RewriterRefusesMalformedAndHostileBytes) {
  // A graph nested 200 deep through If-style attributes.
  std::string nested;
  for (int i = 0; i < 200; ++i) nested = bytes_field(1, bytes_field(5, bytes_field(1, "g") + bytes_field(6, nested)));
  // f16 tensor whose dimensions claim more values than it holds.
  const std::string short_tensor = varint_field(1, 4) + varint_field(2, 10) + bytes_field(9, std::string(6, '\0'));
  // Dimensions whose product overflows.
  const std::string huge_tensor = varint_field(1, 1ull << 40) + varint_field(1, 1ull << 40) + varint_field(2, 10) +
                                  bytes_field(9, "");
  struct Case {
    std::string bytes;
    const char* error;
  };
  const Case cases[] = {
      {"", "no graph"},
      {"\x3a", "cut off"},                                    // graph key, no length
      {"\x3a\x05\x0a", "past the end"},                       // length past the end
      {std::string("\x3a\x02\x0b\x00", 4), "wire type"},     // a group inside the graph
      {std::string("\x08\xff\xff\xff\xff\xff\xff\xff\xff\xff\x7f", 11), "cut off"},  // 11-byte varint
      {bytes_field(7, "") + bytes_field(7, ""), "several graphs"},
      {bytes_field(7, "") + bytes_field(25, ""), "functions"},
      {bytes_field(7, nested), "nested too deeply"},
      {bytes_field(7, bytes_field(5, short_tensor)), "holds 3 values for 4 elements"},
      {bytes_field(7, bytes_field(5, huge_tensor)), "larger than a model"},
      {bytes_field(7, bytes_field(5, varint_field(2, 10) + varint_field(14, 1))), "outside the model file"},
      {bytes_field(7, bytes_field(1, bytes_field(4, "Relu"))), "no half-precision values"},
      {bytes_field(7, bytes_field(11, bytes_field(2, bytes_field(1, varint_field(1, 10))))), "without a name"},
  };
  for (const auto& c : cases) {
    auto r = single_precision_model(c.bytes);
    ASSERT_FALSE(r) << c.error;
    EXPECT_NE(r.error().find(c.error), std::string::npos) << r.error();
    EXPECT_EQ(r.error().rfind("single-precision copy: ", 0), 0u) << r.error();
  }

  // A real model cut anywhere, or with bytes changed anywhere: an error or a
  // copy, never a crash or a read past the end (the fuzz target goes further).
  const std::string model = read_bytes(fixture("depth_half_vit.onnx"));
  ASSERT_GT(model.size(), 1000u);
  for (size_t cut = 0; cut < model.size(); cut += model.size() / 397 + 1)
    (void)single_precision_model(std::string_view(model).substr(0, cut));
  std::mt19937 rng(22);
  for (int round = 0; round < 300; ++round) {
    std::string changed = model;
    for (int k = 0; k < 4; ++k) changed[rng() % changed.size()] = static_cast<char>(rng());
    (void)single_precision_model(changed);
  }
}

}  // namespace
}  // namespace tv
