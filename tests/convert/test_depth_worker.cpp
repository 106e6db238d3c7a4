// The depth worker against real ONNX Runtime and models built for the tests.
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "convert/depth_worker.h"
#include "convert/half.h"
#include "convert_test_support.h"
#include "platform/cpu_cores.h"

namespace tv {
namespace {

using namespace tv::test;

struct WorkerRun {
  Status result = ok_status();
  std::vector<DepthFrame> frames;
};

// Feeds `bytes` through a pipe into a worker of W x H frames and collects
// every message until the worker ends.
WorkerRun run_worker(const fs::path& model, uint64_t w, uint64_t h, const std::vector<uint8_t>& bytes,
                     bool cancel_first = false, PipeEnd* keep_writer = nullptr,
                     const DepthRuntimePlan& plan = default_depth_plan()) {
  int fds[2];
  EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
  PipeEnd reader(fds[0]), writer(fds[1]);
  auto state = std::make_shared<ConvertState>();
  state->cancel = cancel_first;
  auto [sender, receiver] = make_frame_channel<DepthFrame>(FRAME_QUEUE_CAPACITY);
  std::thread feed;
  if (keep_writer) {
    *keep_writer = std::move(writer);
  } else {
    feed = std::thread([&bytes, w = std::move(writer)]() mutable {
      (void)w.write_all(bytes.data(), bytes.size());
      w.close();
    });
  }
  WorkerRun run;
  {
    DepthWorkerThread worker(DepthJob{std::move(sender), model, state, std::move(reader), w * h * 3, w, h, plan});
    while (auto f = receiver.receive()) run.frames.push_back(std::move(*f));
    run.result = worker.join();
  }
  if (feed.joinable()) feed.join();
  return run;
}

TEST(DepthWorker, TwoAndAHalfFramesGiveTwoMessages) {
  const uint64_t w = 32, h = 20;
  std::vector<uint8_t> bytes(w * h * 3 * 5 / 2);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 13);
  auto run = run_worker(fixture("depth_contract.onnx"), w, h, bytes);
  ASSERT_TRUE(run.result) << run.result.error();
  ASSERT_EQ(run.frames.size(), 2u);
  for (size_t f = 0; f < 2; ++f) {
    EXPECT_EQ(run.frames[f].rgb, std::vector<uint8_t>(bytes.begin() + f * w * h * 3,
                                                       bytes.begin() + (f + 1) * w * h * 3));
    EXPECT_EQ(run.frames[f].depth.size(), DEPTH_VALUES);
  }
  // The contract model adds a vertical ramp: the bottom row lies deeper.
  EXPECT_GT(run.frames[0].depth[DEPTH_VALUES - 1], run.frames[0].depth[0]);
}

TEST(DepthWorker, CancelBeforeTheFirstFrame) {
  PipeEnd writer;
  auto run = run_worker(fixture("depth_contract.onnx"), 16, 16, {}, true, &writer);
  ASSERT_TRUE(run.result) << run.result.error();
  EXPECT_TRUE(run.frames.empty());
  // The worker closed its end of the decoder pipe.
  const uint8_t byte = 1;
  EXPECT_FALSE(writer.write_all(&byte, 1));
}

TEST(DepthWorker, Failures) {
  struct Case {
    const char* model;
    std::string prefix;    // the error starts with this
    std::string contains;  // and holds this
  };
  const Case cases[] = {
      {"not_a_model.onnx", "model load: ", "Protobuf parsing failed"},
      {"no_such_model.onnx", "model load: ", "doesn't exist"},
      {"depth_fp32_out.onnx", "expected a tensor of float16", "float32"},
      {"depth_wrong_name.onnx", "inference: no output named `predicted_depth`", ""},
      {"depth_short.onnx", "inference: ", "fewer than 518 x 518"},
  };
  const uint64_t w = 16, h = 16;
  const std::vector<uint8_t> frame(w * h * 3, 77);
  for (const auto& c : cases) {
    auto run = run_worker(fixture(c.model), w, h, frame);
    ASSERT_FALSE(run.result) << c.model;
    EXPECT_EQ(run.result.error().rfind(c.prefix, 0), 0u) << run.result.error();
    EXPECT_NE(run.result.error().find(c.contains), std::string::npos) << run.result.error();
    EXPECT_TRUE(run.frames.empty()) << c.model;
  }
}

TEST(DepthWorker, InputTensorOfBlackAndWhiteFrames) {
  // ((v / 255) - mean) / std in f32, rounded to half (checked with numpy).
  struct Case {
    int plane;
    uint8_t byte;
    uint16_t half;
  };
  const Case cases[] = {{0, 0, 0xc03c}, {0, 255, 0x407f}, {1, 0, 0xc012},
                        {1, 255, 0x40db}, {2, 0, 0xbf38}, {2, 255, 0x4148}};
  const uint64_t w = 40, h = 24;
  for (const auto& c : cases) {
    EXPECT_EQ(depth_input_value(c.plane, c.byte), c.half);
    // The plane models hand one input plane back as the depth map.
    const std::vector<uint8_t> frame(w * h * 3, c.byte);
    auto run = run_worker(fixture("depth_plane" + std::to_string(c.plane) + ".onnx"), w, h, frame);
    ASSERT_TRUE(run.result) << run.result.error();
    ASSERT_EQ(run.frames.size(), 1u);
    const float expected = half_to_float(c.half);
    for (float v : run.frames[0].depth) ASSERT_EQ(v, expected) << "plane " << c.plane;
  }
}

size_t process_threads() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/task")) ++n;
  return n;
}

// The process's threads while a worker with `plan` holds its sessions (it
// has sent its first frame and waits for more).
size_t threads_during_worker(const DepthRuntimePlan& plan) {
  const uint64_t w = 16, h = 16;
  int fds[2];
  EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
  PipeEnd reader(fds[0]), writer(fds[1]);
  auto [sender, receiver] = make_frame_channel<DepthFrame>(FRAME_QUEUE_CAPACITY);
  DepthWorkerThread worker(DepthJob{std::move(sender), fixture("depth_contract.onnx"),
                                    std::make_shared<ConvertState>(), std::move(reader), w * h * 3, w, h, plan});
  // With n sessions the first frame goes out once frame n has been read.
  const std::vector<uint8_t> frames(w * h * 3 * (plan.sessions + 1), 90);
  EXPECT_TRUE(writer.write_all(frames.data(), frames.size()));
  EXPECT_TRUE(receiver.receive().has_value());
  const size_t during = process_threads();
  writer.close();
  while (receiver.receive()) {
  }
  EXPECT_TRUE(worker.join());
  return during;
}

TEST(DepthWorker, SessionsRunOnEveryPhysicalCore) {
  for (unsigned cores = 1; cores <= 64; ++cores) {
    const DepthRuntimePlan p = default_depth_plan(cores);
    ASSERT_GE(p.sessions, 1u);
    ASSERT_GE(p.threads, 1u);
    EXPECT_LE(p.sessions * p.threads, cores);
    EXPECT_GT(p.sessions * p.threads, cores - p.sessions) << cores;
    // The model as it is, with its larger buffers: two sessions at most, on the same cores.
    const DepthRuntimePlan half = half_precision_plan(p);
    EXPECT_LE(half.sessions, 2u);
    EXPECT_TRUE(half.memory_pattern);
    EXPECT_LE(half.sessions * half.threads, cores);
    EXPECT_GT(half.sessions * half.threads, cores - half.sessions) << cores;
  }
  const unsigned cores = platform::physical_cores_available();
  if (cores < 2) GTEST_SKIP() << "one core only";
  const DepthRuntimePlan plan = default_depth_plan();
  EXPECT_GT(plan.sessions * plan.threads, cores - plan.sessions);
  // The runtime starts a session's intra-op threads with the session (the
  // calling thread is the last of them). Against one session of one thread,
  // so that other pools of the process do not count.
  const size_t one = threads_during_worker(default_depth_plan(1));
  const size_t all = threads_during_worker(plan);
  EXPECT_GE(all, one + plan.sessions * (plan.threads - 1)) << "one thread: " << one << ", default: " << all;
  EXPECT_GT(plan.sessions * plan.threads, 1u);
}

TEST(DepthWorker, FramesInFlightOnSeveralSessionsArriveAsFromOne) {
  const uint64_t w = 24, h = 18;
  const size_t frame = w * h * 3;
  std::vector<uint8_t> bytes(frame * 11 + frame / 2);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>((i * 7 + i / frame * 41) % 251);
  DepthRuntimePlan one = default_depth_plan(1);
  auto reference = run_worker(fixture("depth_contract.onnx"), w, h, bytes, false, nullptr, one);
  ASSERT_TRUE(reference.result) << reference.result.error();
  ASSERT_EQ(reference.frames.size(), 11u);
  for (unsigned sessions : {2u, 3u, 4u}) {
    DepthRuntimePlan plan = default_depth_plan(2);
    plan.sessions = sessions;
    plan.spinning = sessions % 2 == 0;
    auto run = run_worker(fixture("depth_contract.onnx"), w, h, bytes, false, nullptr, plan);
    ASSERT_TRUE(run.result) << run.result.error();
    ASSERT_EQ(run.frames.size(), reference.frames.size()) << sessions;
    for (size_t f = 0; f < run.frames.size(); ++f) {
      EXPECT_EQ(run.frames[f].rgb, reference.frames[f].rgb) << sessions << " sessions, frame " << f;
      EXPECT_EQ(run.frames[f].depth, reference.frames[f].depth) << sessions << " sessions, frame " << f;
    }
  }
}

TEST(DepthWorker, SeveralSessionsEndAsOne) {
  DepthRuntimePlan plan = default_depth_plan(2);
  plan.sessions = 3;
  // Failures: the same texts, and no message.
  const std::pair<const char*, std::string> failures[] = {
      {"not_a_model.onnx", "model load: "},
      {"depth_fp32_out.onnx", "expected a tensor of float16, found a tensor of float32"},
      {"depth_wrong_name.onnx", "inference: no output named `predicted_depth`"},
  };
  const uint64_t w = 16, h = 16;
  const std::vector<uint8_t> frames(w * h * 3 * 5, 77);
  for (const auto& [model, prefix] : failures) {
    auto run = run_worker(fixture(model), w, h, frames, false, nullptr, plan);
    ASSERT_FALSE(run.result) << model;
    EXPECT_EQ(run.result.error().rfind(prefix, 0), 0u) << run.result.error();
    EXPECT_TRUE(run.frames.empty()) << model;
  }
  // Cancel before the first frame: nothing read, nothing sent.
  PipeEnd writer;
  auto cancelled = run_worker(fixture("depth_contract.onnx"), w, h, {}, true, &writer, plan);
  ASSERT_TRUE(cancelled.result);
  EXPECT_TRUE(cancelled.frames.empty());
  const uint8_t byte = 1;
  EXPECT_FALSE(writer.write_all(&byte, 1));
}

TEST(DepthWorker, CancelWithFramesInFlightStillSendsEveryFrameRead) {
  const uint64_t w = 16, h = 16;
  const size_t frame = w * h * 3;
  DepthRuntimePlan plan = default_depth_plan(2);
  plan.sessions = 3;
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  PipeEnd reader(fds[0]), writer(fds[1]);
  auto state = std::make_shared<ConvertState>();
  auto [sender, receiver] = make_frame_channel<DepthFrame>(FRAME_QUEUE_CAPACITY);
  DepthWorkerThread worker(DepthJob{std::move(sender), fixture("depth_contract.onnx"), state, std::move(reader),
                                    frame, w, h, plan});
  std::vector<uint8_t> bytes(frame * 5);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i / frame * 50);
  ASSERT_TRUE(writer.write_all(bytes.data(), bytes.size()));
  // Frame 0 goes out once frame 3 has been read (three in flight).
  auto first = receiver.receive();
  ASSERT_TRUE(first.has_value());
  state->cancel = true;
  // A sixth frame releases a worker blocked in its read. Every frame read
  // comes out, in order, and nothing after the cancel is seen.
  const std::vector<uint8_t> sixth(frame, 250);
  (void)writer.write_all(sixth.data(), sixth.size());
  std::vector<int> seen{first->rgb[0]};
  while (auto f = receiver.receive()) seen.push_back(f->rgb[0]);
  EXPECT_TRUE(worker.join());
  const std::vector<int> all{0, 50, 100, 150, 200, 250};
  ASSERT_GE(seen.size(), 4u);
  ASSERT_LE(seen.size(), 6u);
  EXPECT_EQ(seen, std::vector<int>(all.begin(), all.begin() + static_cast<long>(seen.size())));
}

TEST(Half, RoundsToNearestEven) {
  EXPECT_EQ(float_to_half(1.0f), 0x3c00);
  EXPECT_EQ(float_to_half(65520.0f), 0x7c00);          // beyond the range: infinity
  EXPECT_EQ(float_to_half(1.0f + 1.0f / 2048), 0x3c00);  // tie: to even
  EXPECT_EQ(float_to_half(1.0f + 3.0f / 2048), 0x3c02);  // tie: to even (up)
  EXPECT_EQ(half_to_float(0x3555), 0.333251953125f);
  const uint16_t in[] = {0x3c00, 0xc000, 0x0001};
  float out[3];
  halves_to_floats(in, 3, out);
  EXPECT_EQ(out[0], 1.0f);
  EXPECT_EQ(out[1], -2.0f);
  EXPECT_EQ(out[2], std::ldexp(1.0f, -24));
}

}  // namespace
}  // namespace tv
