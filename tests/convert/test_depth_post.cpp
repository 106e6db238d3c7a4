// Depth-map post-processing: exact f32 results on small maps.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "convert/depth_post.h"

namespace tv {
namespace {

TEST(BlurRadius, Table) {
  struct Case {
    float disparity;
    uint64_t radius;
  };
  const Case cases[] = {{0, 4},   {-5, 4},  {11.25f, 5}, {20, 8},
                        {40, 16}, {65, 20}, {100, 20},   {std::numeric_limits<float>::quiet_NaN(), 4},
                        {1e30f, 20}};
  for (const auto& c : cases) EXPECT_EQ(blur_radius(c.disparity), c.radius) << c.disparity;
}

TEST(RoundHalfAway, Table) {
  struct Case {
    float v;
    int32_t r;
  };
  const Case cases[] = {{10.5f, 11}, {2.5f, 3},  {-2.5f, -3}, {0.49999997f, 0}, {254.5f, 255},
                        {0.0f, 0},   {-0.0f, 0}, {3.4999998f, 3}, {7.0f, 7}};
  for (const auto& c : cases) EXPECT_EQ(round_half_away(c.v), c.r) << c.v;
}

// D[row][col] = row * 1000 + col, exact in f32.
std::vector<float> coordinate_map() {
  std::vector<float> d(DEPTH_VALUES);
  for (uint32_t y = 0; y < DEPTH_SIZE; ++y)
    for (uint32_t x = 0; x < DEPTH_SIZE; ++x) d[y * DEPTH_SIZE + x] = static_cast<float>(y * 1000 + x);
  return d;
}

TEST(ResizeDepth, SamplesAtPixelCorners) {
  const auto d = coordinate_map();
  // Same size: the map itself.
  auto same = resize_depth(d.data(), 518, 518);
  EXPECT_EQ(same, d);
  // Twice as wide, half as high: columns at 0, 0.5, 1, ...; rows at 0, 2, 4, ...
  auto m = resize_depth(d.data(), 1036, 259);
  ASSERT_EQ(m.size(), 1036u * 259u);
  EXPECT_EQ(m[0], 0.0f);
  EXPECT_EQ(m[1], 0.5f);
  EXPECT_EQ(m[2], 1.0f);
  EXPECT_EQ(m[1 * 1036 + 0], 2000.0f);
  EXPECT_EQ(m[1 * 1036 + 3], 2001.5f);
  // The last column samples at 517.5: both neighbours are 517.
  EXPECT_EQ(m[1035], 517.0f);
  EXPECT_EQ(m[258 * 1036 + 1035], 516517.0f);
  // Rows of a tall map: the last row samples at 518 - 518/H.
  auto tall = resize_depth(d.data(), 16, 1036);
  EXPECT_EQ(tall[1035 * 16], 517000.0f);
  EXPECT_EQ(tall[1 * 16], 500.0f);
}

TEST(NormaliseDepth, ConstantMapGivesZeros) {
  std::vector<float> m(64, 3.25f);
  normalise_depth(m);
  for (float v : m) EXPECT_EQ(v, 0.0f);
}

TEST(NormaliseDepth, RangeAndNaN) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<float> m{2.0f, nan, 4.0f, 3.0f};
  normalise_depth(m);
  EXPECT_EQ(m[0], 0.0f);
  EXPECT_TRUE(std::isnan(m[1]));
  EXPECT_EQ(m[2], 1.0f);
  EXPECT_EQ(m[3], 0.5f);
}

TEST(BoxBlur, TwoPixelWideMapFromTheExample) {
  // Rows of 0 and 1; the edge samples repeat: 4/9 and 5/9 after one pass,
  // 40/81 and 41/81 after the second.
  const uint64_t w = 2, h = 3;
  std::vector<float> m{0, 1, 0, 1, 0, 1};
  std::vector<float> scratch(w * h, 0.0f);
  box_blur(m, w, h, 4, scratch);
  for (uint64_t y = 0; y < h; ++y) {
    EXPECT_NEAR(m[y * 2], 40.0f / 81.0f, 1e-6f);
    EXPECT_NEAR(m[y * 2 + 1], 41.0f / 81.0f, 1e-6f);
  }
}

TEST(BoxBlur, OnePixelWideOrHighIsLeftAlone) {
  for (auto [w, h] : {std::pair<uint64_t, uint64_t>{1, 5}, {5, 1}}) {
    std::vector<float> m{1, 5, 2, 8, 3};
    const auto before = m;
    std::vector<float> scratch(5, 0.0f);
    box_blur(m, w, h, 4, scratch);
    EXPECT_EQ(m, before);
  }
}

// The blur written as plainly as its definition, column by column.
void literal_box_blur(std::vector<float>& m, int64_t w, int64_t h, int64_t r) {
  std::vector<float> s(m.size());
  const float d = 1.0f / static_cast<float>(2 * r + 1);
  auto clampi = [](int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : v > hi ? hi : v; };
  for (int pass = 0; pass < 2; ++pass) {
    for (int64_t y = 0; y < h; ++y) {
      float sum = 0;
      for (int64_t k = -r; k <= r; ++k) sum += m[y * w + clampi(k, 0, w - 1)];
      for (int64_t x = 0; x < w; ++x) {
        s[y * w + x] = d * sum;
        float diff = m[y * w + std::min(x + r + 1, w - 1)] - m[y * w + std::max<int64_t>(x - r, 0)];
        sum = sum + diff;
      }
    }
    for (int64_t x = 0; x < w; ++x) {
      float sum = 0;
      for (int64_t k = -r; k <= r; ++k) sum += s[clampi(k, 0, h - 1) * w + x];
      for (int64_t y = 0; y < h; ++y) {
        m[y * w + x] = d * sum;
        float diff = s[std::min(y + r + 1, h - 1) * w + x] - s[std::max<int64_t>(y - r, 0) * w + x];
        sum = sum + diff;
      }
    }
  }
}

TEST(BoxBlur, SameBitsAsTheLiteralDefinitionOnRandomMaps) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> dist(0.0f, 1.0f);
  for (auto [w, h, r] : {std::tuple<uint64_t, uint64_t, uint64_t>{301, 97, 16}, {2, 40, 4}, {600, 3, 20}}) {
    std::vector<float> m(w * h);
    for (auto& v : m) v = dist(rng);
    auto expected = m;
    literal_box_blur(expected, static_cast<int64_t>(w), static_cast<int64_t>(h), static_cast<int64_t>(r));
    std::vector<float> scratch(w * h, 0.0f);
    box_blur(m, w, h, r, scratch);
    ASSERT_EQ(m, expected) << w << "x" << h << " r" << r;
  }
}

// One row of RGB pixels whose three channels all hold the given values.
std::vector<uint8_t> grey_row(const std::vector<uint8_t>& values) {
  std::vector<uint8_t> rgb;
  for (auto v : values) rgb.insert(rgb.end(), {v, v, v});
  return rgb;
}

uint8_t left_at(const std::vector<uint8_t>& out, uint64_t w, uint64_t y, uint64_t x) {
  return out[y * w * 6 + x * 3];
}
uint8_t right_at(const std::vector<uint8_t>& out, uint64_t w, uint64_t y, uint64_t x) {
  return out[y * w * 6 + w * 3 + x * 3];
}

TEST(ComposeSbs, HalfPixelShiftRoundsHalfAwayFromZero) {
  // 0.95 - 0.45 is exactly 0.5 in f32; x disparity 2 x 0.5 gives a shift of 0.5.
  const uint64_t w = 4;
  const auto rgb = grey_row({10, 11, 254, 255});
  const std::vector<float> map(w, 0.95f);
  std::vector<uint8_t> out(w * 6, 0);
  compose_sbs_rows(w, 1, map.data(), 2.0f, rgb.data(), out.data());
  const uint8_t left[] = {10, 11, 133, 255};    // at 0 (clamped), 0.5, 1.5, 2.5
  const uint8_t right[] = {11, 133, 255, 255};  // at 0.5, 1.5, 2.5, 3 (clamped)
  for (uint64_t x = 0; x < w; ++x) {
    EXPECT_EQ(left_at(out, w, 0, x), left[x]) << x;
    EXPECT_EQ(right_at(out, w, 0, x), right[x]) << x;
  }
}

TEST(ComposeSbs, ZeroDisparityOrDepthAt045CopiesTheFrame) {
  const uint64_t w = 37, h = 5;
  std::mt19937 rng(3);
  std::vector<uint8_t> rgb(w * h * 3);
  for (auto& b : rgb) b = static_cast<uint8_t>(rng());
  std::vector<float> random_map(w * h), flat_map(w * h, 0.45f);
  for (auto& v : random_map) v = std::uniform_real_distribution<float>(0, 1)(rng);
  for (auto [map, disparity] : {std::pair{&random_map, 0.0f}, std::pair{&flat_map, 65.0f}}) {
    std::vector<uint8_t> out(w * h * 6, 0);
    compose_sbs_rows(w, h, map->data(), disparity, rgb.data(), out.data());
    for (uint64_t y = 0; y < h; ++y) {
      for (uint64_t i = 0; i < w * 3; ++i) {
        ASSERT_EQ(out[y * w * 6 + i], rgb[y * w * 3 + i]);
        ASSERT_EQ(out[y * w * 6 + w * 3 + i], rgb[y * w * 3 + i]);
      }
    }
  }
}

// The synthesis written as plainly as its definition.
void literal_compose(uint64_t w, uint64_t h, const std::vector<float>& map, float disparity,
                     const std::vector<uint8_t>& rgb, std::vector<uint8_t>& out) {
  for (uint64_t y = 0; y < h; ++y) {
    for (uint64_t x = 0; x < w; ++x) {
      const float shift = ((map[y * w + x] - 0.45f) * disparity) * 0.5f;
      const float views[2] = {std::fmin(std::fmax(static_cast<float>(x) - shift, 0.0f), static_cast<float>(w - 1)),
                              std::fmin(std::fmax(shift + static_cast<float>(x), 0.0f), static_cast<float>(w - 1))};
      for (int v = 0; v < 2; ++v) {
        const float p = views[v];
        const uint64_t x0 = static_cast<uint64_t>(std::floor(p));
        const uint64_t x1 = std::min(x0 + 1, w - 1);
        const float f = p - static_cast<float>(x0);
        for (uint64_t c = 0; c < 3; ++c) {
          const float a = rgb[(y * w + x0) * 3 + c], b = rgb[(y * w + x1) * 3 + c];
          const float value = std::round((b - a) * f + a);
          out[y * w * 6 + static_cast<uint64_t>(v) * w * 3 + x * 3 + c] =
              static_cast<uint8_t>(std::clamp(value, 0.0f, 255.0f));
        }
      }
    }
  }
}

TEST(ComposeSbs, SameBytesAsTheLiteralDefinition) {
  std::mt19937 rng(21);
  for (auto [w, h, disparity] : {std::tuple<uint64_t, uint64_t, float>{37, 4, 65.0f}, {16, 3, 40.0f},
                                 {203, 2, 20.0f}, {5, 1, -30.0f}}) {
    std::vector<uint8_t> rgb(w * h * 3);
    for (auto& b : rgb) b = static_cast<uint8_t>(rng());
    std::vector<float> map(w * h);
    for (auto& v : map) v = std::uniform_real_distribution<float>(-0.5f, 1.5f)(rng);
    map[1] = std::numeric_limits<float>::quiet_NaN();
    map[w * h - 1] = std::numeric_limits<float>::infinity();
    std::vector<uint8_t> expected(w * h * 6, 0), out(w * h * 6, 0);
    literal_compose(w, h, map, disparity, rgb, expected);
    compose_sbs_rows(w, h, map.data(), disparity, rgb.data(), out.data());
    ASSERT_EQ(out, expected) << w << "x" << h;
  }
}

TEST(ComposeSbs, ShiftPastTheBorderRepeatsTheEdgePixel) {
  // Depth 1 at disparity 40: shift 11; the right view runs past W - 1.
  const uint64_t w = 16;
  std::vector<uint8_t> values(w);
  for (uint64_t x = 0; x < w; ++x) values[x] = static_cast<uint8_t>(x * 10);
  const auto rgb = grey_row(values);
  const std::vector<float> map(w, 1.0f);
  std::vector<uint8_t> out(w * 6, 0);
  compose_sbs_rows(w, 1, map.data(), 40.0f, rgb.data(), out.data());
  for (uint64_t x = 0; x < w; ++x) {
    EXPECT_EQ(right_at(out, w, 0, x), values[std::min<uint64_t>(x + 11, w - 1)]) << x;
    EXPECT_EQ(left_at(out, w, 0, x), values[x >= 11 ? x - 11 : 0]) << x;
  }
}

TEST(ProcessDepthFrame, ConstantMapShiftsNinePixelsAtDisparity40) {
  const uint64_t w = 64, h = 20;
  auto state = make_depth_post_state(w, h, 40.0f);
  EXPECT_EQ(state.radius, 16u);
  DepthFrame frame;
  frame.depth.assign(DEPTH_VALUES, 7.0f);
  frame.rgb.resize(w * h * 3);
  for (uint64_t i = 0; i < frame.rgb.size(); ++i) frame.rgb[i] = static_cast<uint8_t>((i * 7 + i / 3) % 251);
  for (int pass = 0; pass < 2; ++pass) {  // the second frame is blended with the first
    process_depth_frame(state, frame);
    for (uint64_t y = 0; y < h; ++y) {
      for (uint64_t x = 0; x < w; ++x) {
        for (uint64_t c = 0; c < 3; ++c) {
          const uint64_t lx = std::min<uint64_t>(x + 9, w - 1), rx = x >= 9 ? x - 9 : 0;
          ASSERT_EQ(state.output[y * w * 6 + x * 3 + c], frame.rgb[(y * w + lx) * 3 + c]);
          ASSERT_EQ(state.output[y * w * 6 + w * 3 + x * 3 + c], frame.rgb[(y * w + rx) * 3 + c]);
        }
      }
    }
  }
}

TEST(ProcessDepthFrame, SecondFrameIsBlendedWithTheFirstUnblurredMap) {
  const uint64_t w = 40, h = 30;
  auto state = make_depth_post_state(w, h, 20.0f);
  EXPECT_FALSE(state.previous.has_value());
  std::mt19937 rng(11);
  auto random_frame = [&] {
    DepthFrame f;
    f.depth.resize(DEPTH_VALUES);
    for (auto& v : f.depth) v = std::uniform_real_distribution<float>(-3, 9)(rng);
    f.rgb.assign(w * h * 3, 128);
    return f;
  };
  const DepthFrame first = random_frame(), second = random_frame();
  auto m1 = resize_depth(first.depth.data(), w, h);
  normalise_depth(m1);
  process_depth_frame(state, first);
  ASSERT_TRUE(state.previous.has_value());
  EXPECT_EQ(*state.previous, m1);  // taken before the blur
  auto m2 = resize_depth(second.depth.data(), w, h);
  normalise_depth(m2);
  process_depth_frame(state, second);
  for (size_t i = 0; i < m2.size(); ++i) {
    const float a = m1[i] * 0.3f, b = m2[i] * 0.7f;
    ASSERT_EQ((*state.previous)[i], a + b) << i;
  }
}

}  // namespace
}  // namespace tv
