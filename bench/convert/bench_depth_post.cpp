// process_depth_frame per frame at 1080p and 2160p, on the pool and on one thread.
#include <chrono>
#include <cstdio>
#include <random>

#include <tbb/global_control.h>

#include "convert/depth_post.h"

namespace {

double ms_per_frame(uint64_t w, uint64_t h, int frames) {
  std::mt19937 rng(1);
  tv::DepthFrame frame;
  frame.depth.resize(tv::DEPTH_VALUES);
  for (auto& v : frame.depth) v = std::uniform_real_distribution<float>(0, 10)(rng);
  frame.rgb.resize(w * h * 3);
  for (auto& b : frame.rgb) b = static_cast<uint8_t>(rng());
  auto state = tv::make_depth_post_state(w, h, 40.0f);
  for (int i = 0; i < 3; ++i) tv::process_depth_frame(state, frame);  // warm up
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < frames; ++i) tv::process_depth_frame(state, frame);
  const auto end = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::milli>(end - start).count() / frames;
}

}  // namespace

int main() {
  struct Size {
    uint64_t w, h;
    const char* name;
    int frames;
  };
  const Size sizes[] = {{1920, 1080, "1920x1080", 60}, {3840, 2160, "3840x2160", 20}};
  for (const auto& s : sizes) {
    const double pool = ms_per_frame(s.w, s.h, s.frames);
    double single = 0;
    {
      tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
      single = ms_per_frame(s.w, s.h, s.frames / 4 + 1);
    }
    std::printf("process_depth_frame %s: %.2f ms/frame on the pool, %.2f ms/frame on one thread\n", s.name,
                pool, single);
  }
}
