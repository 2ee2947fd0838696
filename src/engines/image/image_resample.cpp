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

// For each output position: the first source index and its normalised weights.
struct Contributions {
  std::vector<int> first;
  std::vector<int> count;
  std::vector<float> weights;  // `taps` per output position
  int taps = 0;
};

Contributions contributions(uint32_t src_len, uint32_t dst_len, const Filter& f) {
  Contributions c;
  const double scale = double(dst_len) / double(src_len);
  const double stretch = std::min(scale, 1.0);  // widen the filter when shrinking
  const double support = f.radius / stretch;
  c.taps = int(std::ceil(support * 2)) + 1;
  c.first.resize(dst_len);
  c.count.resize(dst_len);
  c.weights.assign(size_t(dst_len) * c.taps, 0.f);
  std::vector<double> w(c.taps);
  for (uint32_t i = 0; i < dst_len; ++i) {
    const double center = (i + 0.5) / scale;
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

uint8_t clamp_byte(float v) { return uint8_t(std::clamp(std::lround(v), 0l, 255l)); }

Picture resize_with(const Picture& src, uint32_t width, uint32_t height, const Filter& filter) {
  width = std::max(1u, width);
  height = std::max(1u, height);
  const uint32_t ch = src.channels;
  Picture out{width, height, ch, std::vector<uint8_t>(size_t(width) * height * ch)};
  if (src.width == 0 || src.height == 0) return out;
  const bool alpha = ch == 4;

  // Horizontal pass: src.height rows of `width` pixels. Each source row is
  // turned into floats (premultiplied when there is alpha) on its own, so a
  // large picture is never held as floats whole.
  const Contributions hx = contributions(src.width, width, filter);
  std::vector<float> mid(size_t(width) * src.height * ch);
  std::vector<float> row(size_t(src.width) * ch);
  for (uint32_t y = 0; y < src.height; ++y) {
    const uint8_t* s_row = &src.pixels[size_t(y) * src.width * ch];
    if (alpha) {
      for (size_t p = 0; p < src.width; ++p) {
        const uint8_t* s = s_row + p * 4;
        float* d = &row[p * 4];
        const float a = s[3] / 255.f;
        d[0] = s[0] * a, d[1] = s[1] * a, d[2] = s[2] * a, d[3] = s[3];
      }
    } else {
      for (size_t i = 0; i < row.size(); ++i) row[i] = s_row[i];
    }
    float* dst = &mid[size_t(y) * width * ch];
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
  const Contributions vy = contributions(src.height, height, filter);
  const size_t row_len = size_t(width) * ch;
  std::vector<float> acc(row_len);
  for (uint32_t y = 0; y < height; ++y) {
    std::fill(acc.begin(), acc.end(), 0.f);
    const float* w = &vy.weights[size_t(y) * vy.taps];
    for (int j = 0; j < vy.count[y]; ++j) {
      const float* s = &mid[size_t(vy.first[y] + j) * row_len];
      const float wj = w[j];
      for (size_t i = 0; i < row_len; ++i) acc[i] += s[i] * wj;
    }
    uint8_t* dst = &out.pixels[size_t(y) * row_len];
    for (uint32_t x = 0; x < width; ++x) {
      const float* a = &acc[size_t(x) * ch];
      uint8_t* d = dst + size_t(x) * ch;
      if (alpha) {
        const float al = std::clamp(a[3], 0.f, 255.f);
        const float inv = al > 0 ? 255.f / al : 0.f;
        d[0] = clamp_byte(a[0] * inv), d[1] = clamp_byte(a[1] * inv), d[2] = clamp_byte(a[2] * inv);
        d[3] = clamp_byte(al);
      } else {
        for (uint32_t k = 0; k < ch; ++k) d[k] = clamp_byte(a[k]);
      }
    }
  }
  return out;
}

}  // namespace

Picture resize_lanczos3(const Picture& src, uint32_t width, uint32_t height) {
  return resize_with(src, width, height, Filter{lanczos3, 3.0});
}

Picture resize_catmull_rom(const Picture& src, uint32_t width, uint32_t height) {
  return resize_with(src, width, height, Filter{catmull_rom, 2.0});
}

}  // namespace velk
