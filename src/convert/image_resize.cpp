#include "convert/image_resize.h"

#include <algorithm>
#include <cmath>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

namespace tv {
namespace {

constexpr int PRECISION_BITS = 32 - 8 - 2;

double triangle(double x) {
  x = std::fabs(x);
  return x < 1.0 ? 1.0 - x : 0.0;
}

inline uint8_t clip8(int32_t v) {
  v >>= PRECISION_BITS;
  return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

}  // namespace

ResizeAxis make_resize_axis(uint32_t in_size, uint32_t out_size) {
  ResizeAxis a;
  a.in_size = in_size;
  a.out_size = out_size;
  if (in_size == 0 || out_size == 0) return a;
  const double scale = static_cast<double>(in_size) / out_size;
  const double filterscale = std::max(scale, 1.0);
  const double support = 1.0 * filterscale;  // the triangle's support is 1
  a.taps = static_cast<uint32_t>(std::ceil(support)) * 2 + 1;
  a.first.resize(out_size);
  a.count.resize(out_size);
  a.weights.assign(size_t{out_size} * a.taps, 0);
  std::vector<double> w(a.taps);
  for (uint32_t o = 0; o < out_size; ++o) {
    const double center = (o + 0.5) * scale;
    const double ss = 1.0 / filterscale;
    int64_t lo = static_cast<int64_t>(center - support + 0.5);
    if (lo < 0) lo = 0;
    int64_t hi = static_cast<int64_t>(center + support + 0.5);
    if (hi > in_size) hi = in_size;
    const int64_t n = std::min<int64_t>(hi - lo, a.taps);
    double total = 0;
    for (int64_t k = 0; k < n; ++k) {
      w[static_cast<size_t>(k)] = triangle((static_cast<double>(k + lo) - center + 0.5) * ss);
      total += w[static_cast<size_t>(k)];
    }
    for (int64_t k = 0; k < n; ++k) {
      const double v = total != 0.0 ? w[static_cast<size_t>(k)] / total : 0.0;
      const double fixed = v * (1 << PRECISION_BITS);
      a.weights[size_t{o} * a.taps + static_cast<size_t>(k)] =
          static_cast<int32_t>(v < 0 ? -0.5 + fixed : 0.5 + fixed);
    }
    a.first[o] = static_cast<uint32_t>(lo);
    a.count[o] = static_cast<uint32_t>(std::max<int64_t>(n, 0));
  }
  return a;
}

RgbResizer::RgbResizer(uint32_t in_width, uint32_t in_height, uint32_t out_width, uint32_t out_height)
    : horizontal_(make_resize_axis(in_width, out_width)),
      vertical_(make_resize_axis(in_height, out_height)),
      between_(size_t{out_width} * in_height * 3, 0) {}

Status RgbResizer::resize(const uint8_t* src, uint64_t src_bytes, uint8_t* dst) {
  const uint32_t iw = horizontal_.in_size, ih = vertical_.in_size;
  const uint32_t ow = horizontal_.out_size, oh = vertical_.out_size;
  if (iw == 0 || ih == 0 || ow == 0 || oh == 0) return error("empty image size");
  if (src_bytes < uint64_t{iw} * ih * 3) return error("source buffer too small");
  const ResizeAxis& hx = horizontal_;
  const ResizeAxis& vy = vertical_;
  uint8_t* mid = between_.data();
  constexpr int32_t half = 1 << (PRECISION_BITS - 1);

  tbb::parallel_for(tbb::blocked_range<uint32_t>(0, ih), [&](const auto& rows) {
    for (uint32_t y = rows.begin(); y < rows.end(); ++y) {
      const uint8_t* in = src + size_t{y} * iw * 3;
      uint8_t* out = mid + size_t{y} * ow * 3;
      for (uint32_t x = 0; x < ow; ++x) {
        const int32_t* k = &hx.weights[size_t{x} * hx.taps];
        const uint8_t* p = in + size_t{hx.first[x]} * 3;
        int32_t r = half, g = half, b = half;
        for (uint32_t t = 0; t < hx.count[x]; ++t) {
          r += p[3 * t] * k[t];
          g += p[3 * t + 1] * k[t];
          b += p[3 * t + 2] * k[t];
        }
        out[3 * x] = clip8(r);
        out[3 * x + 1] = clip8(g);
        out[3 * x + 2] = clip8(b);
      }
    }
  });

  tbb::parallel_for(tbb::blocked_range<uint32_t>(0, oh), [&](const auto& rows) {
    const size_t stride = size_t{ow} * 3;
    for (uint32_t y = rows.begin(); y < rows.end(); ++y) {
      const int32_t* k = &vy.weights[size_t{y} * vy.taps];
      const uint8_t* base = mid + size_t{vy.first[y]} * stride;
      uint8_t* out = dst + size_t{y} * stride;
      for (size_t i = 0; i < stride; ++i) {
        int32_t s = half;
        for (uint32_t t = 0; t < vy.count[y]; ++t) s += base[t * stride + i] * k[t];
        out[i] = clip8(s);
      }
    }
  });
  return ok_status();
}

}  // namespace tv
