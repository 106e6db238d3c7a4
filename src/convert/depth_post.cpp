#include "convert/depth_post.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_reduce.h>

namespace tv {
namespace {

constexpr uint32_t LAST = DEPTH_SIZE - 1;

// Column (or row) sampling of the 518-wide map for one output axis.
struct AxisSamples {
  std::vector<uint32_t> i0, i1;
  std::vector<float> frac;
};

AxisSamples axis_samples(uint64_t count) {
  AxisSamples s;
  s.i0.resize(count);
  s.i1.resize(count);
  s.frac.resize(count);
  const float n = static_cast<float>(count);
  for (uint64_t i = 0; i < count; ++i) {
    const float pos = (static_cast<float>(i) * static_cast<float>(DEPTH_SIZE)) / n;
    const uint32_t lo = std::min(static_cast<uint32_t>(std::floor(pos)), LAST);
    s.i0[i] = lo;
    s.i1[i] = std::min(lo + 1, LAST);
    s.frac[i] = pos - static_cast<float>(lo);
  }
  return s;
}

void resize_rows(const float* d, const AxisSamples& cols, uint64_t width, uint64_t height,
                 uint64_t row_begin, uint64_t row_end, float* out) {
  const float h = static_cast<float>(height);
  for (uint64_t y = row_begin; y < row_end; ++y) {
    const float sy = (static_cast<float>(y) * static_cast<float>(DEPTH_SIZE)) / h;
    const uint32_t y0 = std::min(static_cast<uint32_t>(std::floor(sy)), LAST);
    const uint32_t y1 = std::min(y0 + 1, LAST);
    const float fy = sy - static_cast<float>(y0);
    const float* r0 = d + size_t{y0} * DEPTH_SIZE;
    const float* r1 = d + size_t{y1} * DEPTH_SIZE;
    float* o = out + y * width;
    for (uint64_t x = 0; x < width; ++x) {
      const uint32_t x0 = cols.i0[x], x1 = cols.i1[x];
      const float fx = cols.frac[x];
      const float top = (r0[x1] - r0[x0]) * fx + r0[x0];
      const float bottom = (r1[x1] - r1[x0]) * fx + r1[x0];
      o[x] = (bottom - top) * fy + top;
    }
  }
}

void require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "depth post-processing: %s\n", what);
    std::abort();
  }
}

// One horizontal pass over rows [begin, end): src -> dst.
void blur_rows(const float* src, float* dst, uint64_t width, uint64_t radius, float d,
               uint64_t begin, uint64_t end) {
  const int64_t w = static_cast<int64_t>(width);
  const int64_t r = static_cast<int64_t>(radius);
  for (uint64_t y = begin; y < end; ++y) {
    const float* in = src + y * width;
    float* out = dst + y * width;
    float sum = 0.0f;
    for (int64_t k = -r; k <= r; ++k) sum += in[std::clamp<int64_t>(k, 0, w - 1)];
    for (int64_t x = 0; x < w; ++x) {
      out[x] = d * sum;
      sum = sum + (in[std::min(x + r + 1, w - 1)] - in[std::max<int64_t>(x - r, 0)]);
    }
  }
}

// One vertical pass over columns [begin, end): src -> dst. Walks row by row
// with one running sum per column, which keeps each column's order of
// additions and lets the inner loop vectorise.
void blur_columns(const float* src, float* dst, uint64_t width, uint64_t height, uint64_t radius,
                  float d, uint64_t begin, uint64_t end) {
  const int64_t h = static_cast<int64_t>(height);
  const int64_t r = static_cast<int64_t>(radius);
  const uint64_t n = end - begin;
  std::vector<float> sums(n, 0.0f);
  for (int64_t k = -r; k <= r; ++k) {
    const float* row = src + static_cast<uint64_t>(std::clamp<int64_t>(k, 0, h - 1)) * width + begin;
    for (uint64_t i = 0; i < n; ++i) sums[i] += row[i];
  }
  for (int64_t y = 0; y < h; ++y) {
    float* out = dst + static_cast<uint64_t>(y) * width + begin;
    const float* add = src + static_cast<uint64_t>(std::min(y + r + 1, h - 1)) * width + begin;
    const float* sub = src + static_cast<uint64_t>(std::max<int64_t>(y - r, 0)) * width + begin;
    for (uint64_t i = 0; i < n; ++i) {
      out[i] = d * sums[i];
      sums[i] = sums[i] + (add[i] - sub[i]);
    }
  }
}

constexpr uint64_t BLUR_COLUMN_BLOCK = 256;

}  // namespace

DepthPostState make_depth_post_state(uint64_t width, uint64_t height, float disparity) {
  DepthPostState s;
  s.width = width;
  s.height = height;
  s.disparity = disparity;
  s.radius = blur_radius(disparity);
  s.scratch.assign(width * height, 0.0f);
  s.output.assign(width * height * 6, 0);
  return s;
}

uint64_t blur_radius(float disparity) {
  const float scaled = disparity * 0.4f;
  uint64_t r = 0;
  if (scaled > 0.0f) {  // negative and NaN give 0
    const float rounded = std::round(scaled);
    r = rounded >= 18446744073709551616.0f ? UINT64_MAX : static_cast<uint64_t>(rounded);
  }
  return std::clamp<uint64_t>(r, 4, 20);
}

int32_t round_half_away(float v) {
  int32_t i = static_cast<int32_t>(v);  // toward zero
  const float rest = v - static_cast<float>(i);
  if (rest >= 0.5f) {
    ++i;
  } else if (rest <= -0.5f) {
    --i;
  }
  return i;
}

void resize_depth_rows(const float* depth518, uint64_t width, uint64_t height, uint64_t row_begin,
                       uint64_t row_end, float* out) {
  resize_rows(depth518, axis_samples(width), width, height, row_begin, row_end, out);
}

std::vector<float> resize_depth(const float* depth518, uint64_t width, uint64_t height) {
  std::vector<float> out(width * height, 0.0f);
  const AxisSamples cols = axis_samples(width);
  tbb::parallel_for(tbb::blocked_range<uint64_t>(0, height), [&](const auto& rows) {
    resize_rows(depth518, cols, width, height, rows.begin(), rows.end(), out.data());
  });
  return out;
}

void normalise_depth(std::vector<float>& map) {
  struct MinMax {
    float lo = FLT_MAX, hi = -FLT_MAX;
  };
  // Minimum and maximum are exact, so splitting the search changes nothing.
  const MinMax mm = tbb::parallel_reduce(
      tbb::blocked_range<size_t>(0, map.size(), 1 << 16), MinMax{},
      [&](const auto& range, MinMax acc) {
        for (size_t i = range.begin(); i < range.end(); ++i) {
          const float v = map[i];
          acc.lo = v < acc.lo ? v : acc.lo;  // NaN compares false: ignored
          acc.hi = v > acc.hi ? v : acc.hi;
        }
        return acc;
      },
      [](MinMax a, MinMax b) { return MinMax{std::min(a.lo, b.lo), std::max(a.hi, b.hi)}; });
  float range = mm.hi - mm.lo;
  if (!(range > 1e-6f)) range = 1e-6f;
  const float lo = mm.lo;
  tbb::parallel_for(tbb::blocked_range<size_t>(0, map.size(), 1 << 16), [&](const auto& r) {
    for (size_t i = r.begin(); i < r.end(); ++i) map[i] = (map[i] - lo) / range;
  });
}

void smooth_depth(std::vector<float>& map, const std::vector<float>& previous) {
  require(previous.size() == map.size(), "previous map of another size");
  tbb::parallel_for(tbb::blocked_range<size_t>(0, map.size(), 1 << 16), [&](const auto& r) {
    for (size_t i = r.begin(); i < r.end(); ++i) map[i] = previous[i] * 0.3f + map[i] * 0.7f;
  });
}

void box_blur(std::vector<float>& map, uint64_t width, uint64_t height, uint64_t radius,
              std::vector<float>& scratch) {
  if (width < 2 || height < 2) return;
  require(map.size() == width * height && scratch.size() == width * height, "blur buffer size");
  const float d = 1.0f / static_cast<float>(2 * radius + 1);
  // Rows of the horizontal pass and columns of the vertical pass are
  // independent, so spreading them over the pool leaves every value as is.
  for (int pass = 0; pass < 2; ++pass) {
    tbb::parallel_for(tbb::blocked_range<uint64_t>(0, height), [&](const auto& rows) {
      blur_rows(map.data(), scratch.data(), width, radius, d, rows.begin(), rows.end());
    });
    const uint64_t blocks = (width + BLUR_COLUMN_BLOCK - 1) / BLUR_COLUMN_BLOCK;
    tbb::parallel_for(tbb::blocked_range<uint64_t>(0, blocks, 1), [&](const auto& br) {
      for (uint64_t b = br.begin(); b < br.end(); ++b) {
        const uint64_t begin = b * BLUR_COLUMN_BLOCK;
        const uint64_t end = std::min(begin + BLUR_COLUMN_BLOCK, width);
        blur_columns(scratch.data(), map.data(), width, height, radius, d, begin, end);
      }
    });
  }
}

namespace {

// One view's pixel x from source position p (0 <= p <= W - 1). Branch-free:
// the rounding and clamping decisions follow the data and would mispredict.
inline void sample_pixel(const uint8_t* src, uint32_t last, float p, uint8_t* dst) {
  const uint32_t x0 = static_cast<uint32_t>(p);  // p >= 0: truncation is floor
  const uint32_t x1 = x0 + (x0 < last ? 1u : 0u);
  const float f = p - static_cast<float>(x0);
  const uint8_t* a = src + size_t{x0} * 3;
  const uint8_t* b = src + size_t{x1} * 3;
  for (int c = 0; c < 3; ++c) {
    const float av = static_cast<float>(a[c]);
    const float bv = static_cast<float>(b[c]);
    const float v = (bv - av) * f + av;
    int32_t i = static_cast<int32_t>(v);
    const float rest = v - static_cast<float>(i);
    i += (rest >= 0.5f ? 1 : 0) - (rest <= -0.5f ? 1 : 0);  // halves away from zero
    i = i < 0 ? 0 : i;
    i = i > 255 ? 255 : i;
    dst[c] = static_cast<uint8_t>(i);
  }
}

}  // namespace

void compose_sbs_row(uint64_t width, uint64_t y, const float* map, float disparity,
                     const uint8_t* rgb, uint8_t* output) {
  const uint32_t last = static_cast<uint32_t>(width - 1);
  const float last_f = static_cast<float>(last);
  const float* depth = map + y * width;
  const uint8_t* src = rgb + y * width * 3;
  uint8_t* left = output + y * width * 6;
  uint8_t* right = left + width * 3;
  for (uint64_t x = 0; x < width; ++x) {
    const float shift = ((depth[x] - 0.45f) * disparity) * 0.5f;
    const float xf = static_cast<float>(x);
    // max(q, 0) then min(q, W - 1); a NaN position becomes 0.
    float pl = xf - shift;
    pl = pl > 0.0f ? pl : 0.0f;
    pl = pl < last_f ? pl : last_f;
    float pr = shift + xf;
    pr = pr > 0.0f ? pr : 0.0f;
    pr = pr < last_f ? pr : last_f;
    sample_pixel(src, last, pl, left + x * 3);
    sample_pixel(src, last, pr, right + x * 3);
  }
}

void compose_sbs_rows(uint64_t width, uint64_t height, const float* map, float disparity,
                      const uint8_t* rgb, uint8_t* output) {
  tbb::parallel_for(tbb::blocked_range<uint64_t>(0, height), [&](const auto& rows) {
    for (uint64_t y = rows.begin(); y < rows.end(); ++y) {
      compose_sbs_row(width, y, map, disparity, rgb, output);
    }
  });
}

void process_depth_frame(DepthPostState& state, const DepthFrame& frame) {
  const uint64_t w = state.width, h = state.height;
  require(frame.depth.size() >= DEPTH_VALUES, "depth map too small");
  require(frame.rgb.size() == w * h * 3, "frame of another size");
  require(state.output.size() == w * h * 6, "output buffer size");
  std::vector<float> m = resize_depth(frame.depth.data(), w, h);
  normalise_depth(m);
  if (state.previous) {
    smooth_depth(m, *state.previous);
    state.previous->assign(m.begin(), m.end());
  } else {
    state.previous = m;
  }
  box_blur(m, w, h, state.radius, state.scratch);
  compose_sbs_rows(w, h, m.data(), state.disparity, frame.rgb.data(), state.output.data());
}

}  // namespace tv
