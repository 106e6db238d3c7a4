#include "convert/depth_post.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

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

// One horizontal pass over rows [begin, end): src -> dst. The middle of the
// row, where no index needs clamping, runs without the clamps.
void blur_rows(const float* src, float* dst, uint64_t width, uint64_t radius, float d,
               uint64_t begin, uint64_t end) {
  const int64_t w = static_cast<int64_t>(width);
  const int64_t r = static_cast<int64_t>(radius);
  const int64_t middle_begin = std::min(r, w);               // from here x - r >= 0
  const int64_t middle_end = std::max(middle_begin, w - r - 1);  // below here x + r + 1 <= w - 1
  for (uint64_t y = begin; y < end; ++y) {
    const float* in = src + y * width;
    float* out = dst + y * width;
    float sum = 0.0f;
    for (int64_t k = -r; k <= r; ++k) sum += in[std::clamp<int64_t>(k, 0, w - 1)];
    auto step = [&](int64_t x) {
      out[x] = d * sum;
      sum = sum + (in[std::min(x + r + 1, w - 1)] - in[std::max<int64_t>(x - r, 0)]);
    };
    int64_t x = 0;
    for (; x < middle_begin; ++x) step(x);
    for (; x < middle_end; ++x) {
      out[x] = d * sum;
      sum = sum + (in[x + r + 1] - in[x - r]);
    }
    for (; x < w; ++x) step(x);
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

namespace {

void resize_depth_into(const float* depth518, uint64_t width, uint64_t height, float* out) {
  const AxisSamples cols = axis_samples(width);
  tbb::parallel_for(tbb::blocked_range<uint64_t>(0, height), [&](const auto& rows) {
    resize_rows(depth518, cols, width, height, rows.begin(), rows.end(), out);
  });
}

}  // namespace

std::vector<float> resize_depth(const float* depth518, uint64_t width, uint64_t height) {
  std::vector<float> out(width * height, 0.0f);
  resize_depth_into(depth518, width, height, out.data());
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

namespace {

// Two passes of horizontal then vertical blur; src is read only by the first
// horizontal pass, so src and dst may be the same map.
void blur_maps(const float* src, float* dst, uint64_t width, uint64_t height, uint64_t radius,
               float* scratch) {
  const float d = 1.0f / static_cast<float>(2 * radius + 1);
  // Rows of the horizontal pass and columns of the vertical pass are
  // independent, so spreading them over the pool leaves every value as is.
  for (int pass = 0; pass < 2; ++pass) {
    const float* in = pass == 0 ? src : dst;
    tbb::parallel_for(tbb::blocked_range<uint64_t>(0, height), [&](const auto& rows) {
      blur_rows(in, scratch, width, radius, d, rows.begin(), rows.end());
    });
    const uint64_t blocks = (width + BLUR_COLUMN_BLOCK - 1) / BLUR_COLUMN_BLOCK;
    tbb::parallel_for(tbb::blocked_range<uint64_t>(0, blocks, 1), [&](const auto& br) {
      for (uint64_t b = br.begin(); b < br.end(); ++b) {
        const uint64_t begin = b * BLUR_COLUMN_BLOCK;
        const uint64_t end = std::min(begin + BLUR_COLUMN_BLOCK, width);
        blur_columns(scratch, dst, width, height, radius, d, begin, end);
      }
    });
  }
}

}  // namespace

void box_blur(std::vector<float>& map, uint64_t width, uint64_t height, uint64_t radius,
              std::vector<float>& scratch) {
  if (width < 2 || height < 2) return;
  require(map.size() == width * height && scratch.size() == width * height, "blur buffer size");
  blur_maps(map.data(), map.data(), width, height, radius, scratch.data());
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

#if defined(__SSE2__)
namespace {

// Four pixels of one view at positions p (already clamped to 0 ... W - 1):
// the same f32 operations as sample_pixel, four lanes at a time; the
// saturating packs do the clamp to 0 ... 255.
inline void sample_four(const uint8_t* src, __m128i last, __m128 p, uint8_t* dst) {
  const __m128i x0 = _mm_cvttps_epi32(p);
  const __m128i x1 = _mm_sub_epi32(x0, _mm_cmplt_epi32(x0, last));
  const __m128 f = _mm_sub_ps(p, _mm_cvtepi32_ps(x0));
  alignas(16) int32_t i0[4], i1[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(i0), _mm_add_epi32(x0, _mm_add_epi32(x0, x0)));
  _mm_store_si128(reinterpret_cast<__m128i*>(i1), _mm_add_epi32(x1, _mm_add_epi32(x1, x1)));
  const __m128 half = _mm_set1_ps(0.5f), minus_half = _mm_set1_ps(-0.5f);
  __m128i channel[3];
  for (int c = 0; c < 3; ++c) {
    const __m128 a = _mm_cvtepi32_ps(_mm_setr_epi32(src[i0[0] + c], src[i0[1] + c], src[i0[2] + c], src[i0[3] + c]));
    const __m128 b = _mm_cvtepi32_ps(_mm_setr_epi32(src[i1[0] + c], src[i1[1] + c], src[i1[2] + c], src[i1[3] + c]));
    const __m128 v = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(b, a), f), a);
    __m128i i = _mm_cvttps_epi32(v);
    const __m128 rest = _mm_sub_ps(v, _mm_cvtepi32_ps(i));
    i = _mm_sub_epi32(i, _mm_castps_si128(_mm_cmpge_ps(rest, half)));
    i = _mm_add_epi32(i, _mm_castps_si128(_mm_cmple_ps(rest, minus_half)));
    channel[c] = i;
  }
  const __m128i rg = _mm_packs_epi32(channel[0], channel[1]);
  const __m128i bb = _mm_packs_epi32(channel[2], channel[2]);
  alignas(16) uint8_t bytes[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(bytes), _mm_packus_epi16(rg, bb));
  for (int k = 0; k < 4; ++k) {
    dst[3 * k] = bytes[k];
    dst[3 * k + 1] = bytes[4 + k];
    dst[3 * k + 2] = bytes[8 + k];
  }
}

}  // namespace
#endif

#if defined(__x86_64__)
namespace {

// Eight pixels of one view per step with AVX2 gathers: each gather reads the
// 4 bytes at a pixel (its R, G, B and one byte beyond), so the caller keeps
// it away from the last pixel of the frame. Same f32 operations as
// sample_pixel; the clamp to 0 ... 255 is an integer min/max.
__attribute__((target("avx2"))) inline void sample_eight(const uint8_t* src, __m256i last, __m256 p,
                                                         uint8_t* dst) {
  const __m256i x0 = _mm256_cvttps_epi32(p);
  const __m256i x1 = _mm256_sub_epi32(x0, _mm256_cmpgt_epi32(last, x0));
  const __m256 f = _mm256_sub_ps(p, _mm256_cvtepi32_ps(x0));
  const __m256i three = _mm256_set1_epi32(3);
  const auto* base = reinterpret_cast<const int*>(src);
  const __m256i pa = _mm256_i32gather_epi32(base, _mm256_mullo_epi32(x0, three), 1);
  const __m256i pb = _mm256_i32gather_epi32(base, _mm256_mullo_epi32(x1, three), 1);
  const __m256i low = _mm256_set1_epi32(0xff);
  const __m256 half = _mm256_set1_ps(0.5f), minus_half = _mm256_set1_ps(-0.5f);
  __m256i packed = _mm256_setzero_si256();
  for (int c = 0; c < 3; ++c) {
    const __m256 a = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(pa, 8 * c), low));
    const __m256 b = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(pb, 8 * c), low));
    const __m256 v = _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(b, a), f), a);
    __m256i i = _mm256_cvttps_epi32(v);
    const __m256 rest = _mm256_sub_ps(v, _mm256_cvtepi32_ps(i));
    i = _mm256_sub_epi32(i, _mm256_castps_si256(_mm256_cmp_ps(rest, half, _CMP_GE_OQ)));
    i = _mm256_add_epi32(i, _mm256_castps_si256(_mm256_cmp_ps(rest, minus_half, _CMP_LE_OQ)));
    i = _mm256_min_epi32(_mm256_max_epi32(i, _mm256_setzero_si256()), low);
    packed = _mm256_or_si256(packed, _mm256_slli_epi32(i, 8 * c));
  }
  alignas(32) uint32_t words[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(words), packed);
  for (int k = 0; k < 8; ++k) std::memcpy(dst + 3 * k, &words[k], 3);
}

// Pixels [0, n) of a row, n a multiple of 8; returns n.
__attribute__((target("avx2"))) uint64_t compose_row_avx2(uint64_t n, uint32_t last, const float* depth,
                                                          float disparity, const uint8_t* src,
                                                          uint8_t* left, uint8_t* right) {
  const __m256 k045 = _mm256_set1_ps(0.45f), kdisparity = _mm256_set1_ps(disparity);
  const __m256 khalf = _mm256_set1_ps(0.5f), zero = _mm256_setzero_ps();
  const __m256 lastv = _mm256_set1_ps(static_cast<float>(last));
  const __m256 lanes = _mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256i lasti = _mm256_set1_epi32(static_cast<int32_t>(last));
  for (uint64_t x = 0; x < n; x += 8) {
    const __m256 shift =
        _mm256_mul_ps(_mm256_mul_ps(_mm256_sub_ps(_mm256_loadu_ps(depth + x), k045), kdisparity), khalf);
    const __m256 xf = _mm256_add_ps(_mm256_set1_ps(static_cast<float>(x)), lanes);
    // maxps gives its second operand for NaN: a NaN position becomes 0.
    const __m256 pl = _mm256_min_ps(_mm256_max_ps(_mm256_sub_ps(xf, shift), zero), lastv);
    const __m256 pr = _mm256_min_ps(_mm256_max_ps(_mm256_add_ps(shift, xf), zero), lastv);
    sample_eight(src, lasti, pl, left + x * 3);
    sample_eight(src, lasti, pr, right + x * 3);
  }
  return n;
}

const bool HAS_AVX2 = __builtin_cpu_supports("avx2");

}  // namespace
#endif

void compose_sbs_row(uint64_t width, uint64_t height, uint64_t y, const float* map, float disparity,
                     const uint8_t* rgb, uint8_t* output) {
  const uint32_t last = static_cast<uint32_t>(width - 1);
  const float last_f = static_cast<float>(last);
  const float* depth = map + y * width;
  const uint8_t* src = rgb + y * width * 3;
  uint8_t* left = output + y * width * 6;
  uint8_t* right = left + width * 3;
  const bool last_row = y + 1 == height;
  uint64_t x = 0;
#if defined(__x86_64__)
  // The gathers read one byte past a pixel: not on the frame's last row.
  if (HAS_AVX2 && !last_row) x = compose_row_avx2(width / 8 * 8, last, depth, disparity, src, left, right);
#endif
#if defined(__SSE2__)
  const __m128 k045 = _mm_set1_ps(0.45f), kdisparity = _mm_set1_ps(disparity), khalf = _mm_set1_ps(0.5f);
  const __m128 zero = _mm_setzero_ps(), lastv = _mm_set1_ps(last_f), lanes = _mm_setr_ps(0, 1, 2, 3);
  const __m128i lasti = _mm_set1_epi32(static_cast<int32_t>(last));
  for (; x + 4 <= width; x += 4) {
    const __m128 shift = _mm_mul_ps(_mm_mul_ps(_mm_sub_ps(_mm_loadu_ps(depth + x), k045), kdisparity), khalf);
    const __m128 xf = _mm_add_ps(_mm_set1_ps(static_cast<float>(x)), lanes);  // exact below 2^24
    // maxps gives its second operand for NaN: a NaN position becomes 0.
    const __m128 pl = _mm_min_ps(_mm_max_ps(_mm_sub_ps(xf, shift), zero), lastv);
    const __m128 pr = _mm_min_ps(_mm_max_ps(_mm_add_ps(shift, xf), zero), lastv);
    sample_four(src, lasti, pl, left + x * 3);
    sample_four(src, lasti, pr, right + x * 3);
  }
#endif
  for (; x < width; ++x) {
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
      compose_sbs_row(width, height, y, map, disparity, rgb, output);
    }
  });
}

void process_depth_frame(DepthPostState& state, const DepthFrame& frame) {
  const uint64_t w = state.width, h = state.height;
  require(frame.depth.size() >= DEPTH_VALUES, "depth map too small");
  require(frame.rgb.size() == w * h * 3, "frame of another size");
  require(state.output.size() == w * h * 6 && state.scratch.size() == w * h, "buffer sizes");
  // Buffers are reused from frame to frame: fresh 8 MB maps would cost page
  // faults and zero-filling at every frame.
  std::vector<float>& m = state.scaled;
  m.resize(w * h);
  resize_depth_into(frame.depth.data(), w, h, m.data());
  normalise_depth(m);
  if (state.previous) smooth_depth(m, *state.previous);
  // The blur writes into its own map, so m stays as it is for the next frame.
  state.blurred.resize(w * h);
  if (w < 2 || h < 2) {
    std::copy(m.begin(), m.end(), state.blurred.begin());
  } else {
    blur_maps(m.data(), state.blurred.data(), w, h, state.radius, state.scratch.data());
  }
  compose_sbs_rows(w, h, state.blurred.data(), state.disparity, frame.rgb.data(), state.output.data());
  if (!state.previous) state.previous.emplace();
  std::swap(*state.previous, m);
}

}  // namespace tv
