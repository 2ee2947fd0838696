#include "engines/picture/image_resample.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace velk {

namespace {

// A separable filter: its kernel and the radius beyond which it is zero.
struct Filter {
  double (*kernel)(double);
  double radius;
};

double lanczos3(double x) {
  constexpr double kRadius = 3.0;
  x = std::fabs(x);
  if (x < 1e-9) return 1.0;
  if (x >= kRadius) return 0.0;
  const double px = M_PI * x;
  return kRadius * std::sin(px) * std::sin(px / kRadius) / (px * px);
}

// The cubic of Keys with a = -0.5.
double catmull_rom(double x) {
  x = std::fabs(x);
  if (x < 1.0) return 1.5 * x * x * x - 2.5 * x * x + 1.0;
  if (x < 2.0) return -0.5 * x * x * x + 2.5 * x * x - 4.0 * x + 2.0;
  return 0.0;
}

double triangle(double x) {
  x = std::fabs(x);
  return x < 1.0 ? 1.0 - x : 0.0;
}

constexpr Filter kLanczos3{lanczos3, 3.0};
constexpr Filter kCatmullRom{catmull_rom, 2.0};
constexpr Filter kTriangle{triangle, 1.0};

// For each output position: the first source index and its normalised weights.
struct Contributions {
  std::vector<int> first;
  std::vector<int> count;
  std::vector<float> weights;  // `taps` per output position
  int taps = 0;
};

// For the output positions start .. start + len - 1 of a dst_len scaling.
Contributions contributions(uint32_t src_len, uint32_t dst_len, uint32_t start, uint32_t len, const Filter& f) {
  Contributions c;
  const double scale = double(dst_len) / double(src_len);
  const double stretch = std::min(scale, 1.0);  // widen the filter when shrinking
  const double support = f.radius / stretch;
  c.taps = int(std::ceil(support * 2)) + 1;
  c.first.resize(len);
  c.count.resize(len);
  c.weights.assign(size_t(len) * c.taps, 0.f);
  std::vector<double> w(c.taps);
  for (uint32_t i = 0; i < len; ++i) {
    const double center = (double(start) + i + 0.5) / scale;
    int lo = std::max(0, int(std::floor(center - support)));
    int hi = std::min(int(src_len) - 1, int(std::ceil(center + support)));
    if (hi - lo + 1 > c.taps) hi = lo + c.taps - 1;
    double sum = 0;
    for (int j = lo; j <= hi; ++j) {
      w[j - lo] = f.kernel((j + 0.5 - center) * stretch);
      sum += w[j - lo];
    }
    c.first[i] = lo;
    c.count[i] = hi - lo + 1;
    for (int j = 0; j < c.count[i]; ++j) c.weights[size_t(i) * c.taps + j] = float(sum != 0 ? w[j] / sum : 0);
  }
  return c;
}

template <class T>
T clamp_sample(float v, float max) {
  return T(std::clamp(v + 0.5f, 0.f, max));
}

// Source row `y`, columns lo .. hi - 1, as floats; premultiplied by alpha
// when the picture has it, so transparent pixels do not bleed their colour
// into the edges.
template <class T, uint32_t CH>
void load_row(const T* __restrict s, float* __restrict d, uint32_t pixels, bool alpha, float max) {
  if (!alpha) {
    for (size_t i = 0; i < size_t(pixels) * CH; ++i) d[i] = float(s[i]);
    return;
  }
  const float inv = 1.f / max;
  for (size_t p = 0; p < pixels; ++p) {
    const float a = float(s[p * CH + CH - 1]);
    for (uint32_t k = 0; k + 1 < CH; ++k) d[p * CH + k] = float(s[p * CH + k]) * (a * inv);
    d[p * CH + CH - 1] = a;
  }
}

// The vertical pass runs first, over whole rows (one multiply-add per
// sample, which the compiler vectorises), then the horizontal pass over the
// one combined row. Source rows are turned into floats once each and kept
// in a ring as long as output rows still read them, so only a few rows of
// floats are held whatever the picture's size.
template <class T, uint32_t CH>
void resample(const Picture& src, uint32_t full_w, uint32_t full_h, uint32_t x0, uint32_t y0, const Filter& filter,
              Picture& out) {
  const uint32_t width = out.width, height = out.height;
  const float max = float((1u << (8 * sizeof(T))) - 1);
  const bool alpha = src.has_alpha();
  const T* in = reinterpret_cast<const T*>(src.pixels.data());
  T* dst_all = reinterpret_cast<T*>(out.pixels.data());

  const Contributions vy = contributions(src.height, full_h, y0, height, filter);
  const Contributions hx = contributions(src.width, full_w, x0, width, filter);
  // Only the source columns the window's output columns read.
  const uint32_t col_lo = uint32_t(hx.first.front());
  const uint32_t col_hi = uint32_t(hx.first.back() + hx.count.back());
  const size_t span = size_t(col_hi - col_lo) * CH;

  const size_t ring_rows = std::min<size_t>(size_t(vy.taps), size_t(src.height));
  std::vector<float> ring(ring_rows * span);
  std::vector<int64_t> ring_holds(ring_rows, -1);
  std::vector<float> column(span);
  std::vector<float> row(size_t(width) * CH);

  for (uint32_t y = 0; y < height; ++y) {
    std::fill(column.begin(), column.end(), 0.f);
    const float* w = &vy.weights[size_t(y) * vy.taps];
    for (int j = 0; j < vy.count[y]; ++j) {
      const int64_t sy = vy.first[y] + j;
      const size_t slot = size_t(sy) % ring_rows;
      float* cached = &ring[slot * span];
      if (ring_holds[slot] != sy) {
        load_row<T, CH>(in + (size_t(sy) * src.width + col_lo) * CH, cached, col_hi - col_lo, alpha, max);
        ring_holds[slot] = sy;
      }
      const float wj = w[j];
      float* __restrict acc = column.data();
      const float* __restrict s = cached;
      for (size_t i = 0; i < span; ++i) acc[i] += s[i] * wj;
    }

    for (uint32_t x = 0; x < width; ++x) {
      const float* __restrict wx = &hx.weights[size_t(x) * hx.taps];
      const float* __restrict s = column.data() + size_t(hx.first[x] - int(col_lo)) * CH;
      float acc[CH] = {};
      for (int j = 0; j < hx.count[x]; ++j)
        for (uint32_t k = 0; k < CH; ++k) acc[k] += s[size_t(j) * CH + k] * wx[j];
      for (uint32_t k = 0; k < CH; ++k) row[size_t(x) * CH + k] = acc[k];
    }

    T* dst = dst_all + size_t(y) * width * CH;
    if (alpha) {
      for (uint32_t x = 0; x < width; ++x) {
        const float* a = &row[size_t(x) * CH];
        const float al = std::clamp(a[CH - 1], 0.f, max);
        const float inv = al > 0 ? max / al : 0.f;
        for (uint32_t k = 0; k + 1 < CH; ++k) dst[size_t(x) * CH + k] = clamp_sample<T>(a[k] * inv, max);
        dst[size_t(x) * CH + CH - 1] = clamp_sample<T>(al, max);
      }
    } else {
      for (size_t i = 0; i < row.size(); ++i) dst[i] = clamp_sample<T>(row[i], max);
    }
  }
}

template <class T>
void resample_channels(const Picture& src, uint32_t full_w, uint32_t full_h, uint32_t x0, uint32_t y0,
                       const Filter& filter, Picture& out) {
  switch (src.channels) {
    case 1: return resample<T, 1>(src, full_w, full_h, x0, y0, filter, out);
    case 2: return resample<T, 2>(src, full_w, full_h, x0, y0, filter, out);
    case 3: return resample<T, 3>(src, full_w, full_h, x0, y0, filter, out);
    default: return resample<T, 4>(src, full_w, full_h, x0, y0, filter, out);
  }
}

Picture resize_window(const Picture& src, uint32_t width, uint32_t height, uint32_t x0, uint32_t y0, uint32_t w,
                      uint32_t h, const Filter& filter) {
  Picture out;
  out.width = w;
  out.height = h;
  out.channels = src.channels;
  out.bit_depth = src.bit_depth;
  out.pixels.assign(out.row_bytes() * h, 0);
  if (src.width == 0 || src.height == 0 || w == 0 || h == 0) return out;
  if (src.bit_depth == 16) resample_channels<uint16_t>(src, width, height, x0, y0, filter, out);
  else resample_channels<uint8_t>(src, width, height, x0, y0, filter, out);
  return out;
}

Picture resize_whole(const Picture& src, uint32_t width, uint32_t height, const Filter& filter) {
  width = std::max(1u, width);
  height = std::max(1u, height);
  return resize_window(src, width, height, 0, 0, width, height, filter);
}

}  // namespace

Picture resize_lanczos3(const Picture& src, uint32_t width, uint32_t height) {
  return resize_whole(src, width, height, kLanczos3);
}

Picture resize_lanczos3_window(const Picture& src, uint32_t width, uint32_t height, uint32_t x0, uint32_t y0,
                               uint32_t w, uint32_t h) {
  return resize_window(src, width, height, x0, y0, w, h, kLanczos3);
}

Picture resize_catmull_rom(const Picture& src, uint32_t width, uint32_t height) {
  return resize_whole(src, width, height, kCatmullRom);
}

Picture resize_triangle(const Picture& src, uint32_t width, uint32_t height) {
  return resize_whole(src, width, height, kTriangle);
}

}  // namespace velk
