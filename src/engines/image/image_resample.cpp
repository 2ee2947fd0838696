#include "engines/image/image_resample.h"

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

// One pass pair for samples of type T (8 or 16 bits). Pictures with alpha
// (grey + alpha, RGBA) are filtered premultiplied so transparent pixels do
// not bleed their colour into the edges.
template <class T>
void resample(const Picture& src, uint32_t full_w, uint32_t full_h, uint32_t x0, uint32_t y0, const Filter& filter,
              Picture& out) {
  const uint32_t width = out.width, height = out.height;
  const uint32_t ch = src.channels;
  const float max = float((1u << (8 * sizeof(T))) - 1);
  const bool alpha = src.has_alpha();
  const uint32_t ai = ch - 1;
  const T* in = reinterpret_cast<const T*>(src.pixels.data());
  T* dst_all = reinterpret_cast<T*>(out.pixels.data());

  // Only the source rows the window's output rows read.
  const Contributions vy = contributions(src.height, full_h, y0, height, filter);
  const uint32_t row_lo = uint32_t(vy.first.front());
  const uint32_t row_hi = uint32_t(vy.first.back() + vy.count.back());

  // Horizontal pass: those rows at `width` pixels. Each source row is turned
  // into floats on its own, so a large picture is never held as floats whole.
  const Contributions hx = contributions(src.width, full_w, x0, width, filter);
  std::vector<float> mid(size_t(width) * (row_hi - row_lo) * ch);
  std::vector<float> row(size_t(src.width) * ch);
  for (uint32_t y = row_lo; y < row_hi; ++y) {
    const T* s_row = in + size_t(y) * src.width * ch;
    if (alpha) {
      for (size_t p = 0; p < src.width; ++p) {
        const T* s = s_row + p * ch;
        float* d = &row[p * ch];
        const float a = s[ai] / max;
        for (uint32_t k = 0; k < ai; ++k) d[k] = s[k] * a;
        d[ai] = s[ai];
      }
    } else {
      for (size_t i = 0; i < row.size(); ++i) row[i] = s_row[i];
    }
    float* dst = &mid[size_t(y - row_lo) * width * ch];
    for (uint32_t x = 0; x < width; ++x) {
      const float* w = &hx.weights[size_t(x) * hx.taps];
      float acc[4] = {0, 0, 0, 0};
      const float* s = row.data() + size_t(hx.first[x]) * ch;
      for (int j = 0; j < hx.count[x]; ++j, s += ch)
        for (uint32_t k = 0; k < ch; ++k) acc[k] += s[k] * w[j];
      for (uint32_t k = 0; k < ch; ++k) dst[size_t(x) * ch + k] = acc[k];
    }
  }

  // Vertical pass, row by row so memory is read in order.
  const size_t row_len = size_t(width) * ch;
  std::vector<float> acc(row_len);
  for (uint32_t y = 0; y < height; ++y) {
    std::fill(acc.begin(), acc.end(), 0.f);
    const float* w = &vy.weights[size_t(y) * vy.taps];
    for (int j = 0; j < vy.count[y]; ++j) {
      const float* s = &mid[size_t(vy.first[y] + j - row_lo) * row_len];
      const float wj = w[j];
      for (size_t i = 0; i < row_len; ++i) acc[i] += s[i] * wj;
    }
    T* dst = dst_all + size_t(y) * row_len;
    for (uint32_t x = 0; x < width; ++x) {
      const float* a = &acc[size_t(x) * ch];
      T* d = dst + size_t(x) * ch;
      if (alpha) {
        const float al = std::clamp(a[ai], 0.f, max);
        const float inv = al > 0 ? max / al : 0.f;
        for (uint32_t k = 0; k < ai; ++k) d[k] = clamp_sample<T>(a[k] * inv, max);
        d[ai] = clamp_sample<T>(al, max);
      } else {
        for (uint32_t k = 0; k < ch; ++k) d[k] = clamp_sample<T>(a[k], max);
      }
    }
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
  if (src.bit_depth == 16) resample<uint16_t>(src, width, height, x0, y0, filter, out);
  else resample<uint8_t>(src, width, height, x0, y0, filter, out);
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
