// JPEG and PNG encoding, the Lanczos-3 resampler and publishing outputs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engines/picture/image_decode.h"
#include "engines/picture/image_encode.h"
#include "engines/picture/image_resample.h"
#include "engines/picture/picture_readers.h"
#include "support/test_support.h"

namespace velk::test {

namespace {
// The channel count is the length of px, so {128} is grey and {1, 2, 3, 0} is RGBA. That one pixel
// is repeated w * h times, and a zero width gives an empty pixel buffer.
Picture solid(uint32_t w, uint32_t h, std::vector<uint8_t> px) {
  Picture p{w, h, uint32_t(px.size()), {}};
  for (size_t i = 0; i < size_t(w) * h; ++i) p.pixels.insert(p.pixels.end(), px.begin(), px.end());
  return p;
}
}  // namespace

TEST(ImageEncode, WritesEveryChannelLayoutAndRefusesEmptyOrHugePictures) {
  TempDir dir;
  struct Case {
    Picture pic;
    bool png;
    // A fragment that must appear in the output of file -b, which describes JPEG components and
    // PNG colour types.
    std::string expect;  // in `file`'s description
  };
  const std::vector<Case> cases = {
      {solid(30, 20, {128}), false, "30x20, components 1"},
      {solid(30, 20, {1, 2, 3}), false, "30x20, components 3"},
      {solid(30, 20, {1, 2, 3, 0}), false, "30x20, components 3"},  // alpha dropped
      {solid(30, 20, {128}), true, "30 x 20, 8-bit grayscale"},
      {solid(30, 20, {1, 2, 3}), true, "30 x 20, 8-bit/color RGB,"},
      {solid(30, 20, {1, 2, 3, 255}), true, "30 x 20, 8-bit/color RGBA"},
  };
  for (const auto& c : cases) {
    // JPEG writes four channels as three components while PNG keeps the alpha, as the expectations
    // above show.
    auto bytes = c.png ? encode_png(c.pic) : encode_jpeg(c.pic, 90);
    ASSERT_TRUE(bytes) << bytes.error().text();
    write_file(dir / "x", *bytes);
    const auto info = run_shell("file -b " + shell_quote((dir / "x").string())).out;
    EXPECT_NE(info.find(c.expect), std::string::npos) << info;
  }
  // A zero width is refused with a format-specific prefix rather than producing a file.
  auto empty_jpeg = encode_jpeg(solid(0, 10, {1, 2, 3}), 90);
  ASSERT_FALSE(empty_jpeg);
  EXPECT_EQ(empty_jpeg.error().text().rfind("JPEG encoding failed: ", 0), 0u);
  auto empty_png = encode_png(solid(0, 10, {1, 2, 3}));
  ASSERT_FALSE(empty_png);
  EXPECT_EQ(empty_png.error().text().rfind("PNG encoding failed: ", 0), 0u);
  // 70000 exceeds the 65500 pixel limit of JPEG encoding in libjpeg, and the message names that
  // limit.
  auto huge = encode_jpeg(solid(70000, 1, {0}), 90);
  ASSERT_FALSE(huge);
  EXPECT_NE(huge.error().text().find("65500"), std::string::npos) << huge.error().text();
}

TEST(ImageResample, KeepsFlatColourAndDoesNotBleedTransparentPixels) {
  // A flat picture stays flat at every size, up or down.
  for (auto [w, h] : std::vector<std::pair<uint32_t, uint32_t>>{{7, 3}, {1, 1}, {300, 120}}) {
    // The 97 x 41 source is shrunk, reduced to one pixel and enlarged. Because weights are
    // normalised, every output must equal the flat input exactly.
    auto out = resize_lanczos3(solid(97, 41, {10, 200, 77}), w, h);
    ASSERT_EQ(out.pixels.size(), size_t(w) * h * 3);
    for (size_t i = 0; i < out.pixels.size(); i += 3)
      ASSERT_EQ((std::vector<uint8_t>{out.pixels[i], out.pixels[i + 1], out.pixels[i + 2]}),
                (std::vector<uint8_t>{10, 200, 77}));
  }
  // Left half opaque red, right half transparent green: no green may show in
  // the opaque part of the result.
  Picture rgba{40, 10, 4, {}};
  for (uint32_t y = 0; y < 10; ++y)
    for (uint32_t x = 0; x < 40; ++x) {
      const bool left = x < 20;
      // The left 20 columns are (255, 0, 0, 255) and the right 20 are (0, 255, 0, 0).
      rgba.pixels.insert(rgba.pixels.end(), {uint8_t(left ? 255 : 0), uint8_t(left ? 0 : 255), 0, uint8_t(left ? 255 : 0)});
    }
  auto half = resize_lanczos3(rgba, 13, 5);
  // Wherever the result has any alpha, green may reach only 2. This holds only if transparent
  // pixels are weighted by their zero alpha.
  for (size_t i = 0; i < half.pixels.size(); i += 4)
    if (half.pixels[i + 3] > 0) EXPECT_LE(half.pixels[i + 1], 2) << "pixel " << i / 4;
  // A dark line on white keeps its place and darkness when halved.
  Picture line = solid(20, 1, {255});
  // With columns 10 and 11 dark, output column 5 centres at source position (5 + 0.5) / 0.5 = 11,
  // right between them. Output 0 centres at 1, and its support of 6 never reaches the dark pair.
  line.pixels[10] = line.pixels[11] = 0;
  auto small = resize_lanczos3(line, 10, 1);
  EXPECT_LT(small.pixels[5], 60);
  EXPECT_GT(small.pixels[0], 240);
}

namespace {
// The Lanczos-3 filter written out the plain way, in doubles: weights
// normalised per output position, rows first, then columns, colour
// premultiplied by alpha.
double lanczos3(double x) {
  // At zero the kernel is 0/0, so its limit of 1 is returned. From 3 outward it is 0.
  x = std::fabs(x);
  if (x < 1e-9) return 1;
  if (x >= 3) return 0;
  return 3 * std::sin(M_PI * x) * std::sin(M_PI * x / 3) / (M_PI * x * M_PI * x);
}
std::vector<std::vector<std::pair<int, double>>> taps(uint32_t src, uint32_t dst) {
  // When shrinking, stretch equals the scale, widening the support to 3 / scale source pixels;
  // when enlarging it stays 1. For 20 to 10, scale is 0.5 and support is 6, so output 5 centres at
  // 11 and takes taps j = 5..17.
  const double scale = double(dst) / src, stretch = std::min(scale, 1.0), support = 3 / stretch;
  std::vector<std::vector<std::pair<int, double>>> all(dst);
  for (uint32_t i = 0; i < dst; ++i) {
    const double c = (i + 0.5) / scale;
    double sum = 0;
    for (int j = std::max(0, int(std::floor(c - support))); j <= std::min(int(src) - 1, int(std::ceil(c + support)));
         ++j) {
      all[i].push_back({j, lanczos3((j + 0.5 - c) * stretch)});
      sum += all[i].back().second;
    }
    // Normalising makes each output's weights sum to 1, even where the edges clip the tap range.
    for (auto& t : all[i]) t.second /= sum;
  }
  return all;
}
Picture reference_resize(const Picture& src, uint32_t w, uint32_t h) {
  const uint32_t ch = src.channels;
  const double max = src.bit_depth == 16 ? 65535 : 255;
  const auto sample = [&](uint32_t x, uint32_t y, uint32_t k) -> double {
    const size_t i = (size_t(y) * src.width + x) * ch + k;
    return src.bit_depth == 16 ? src.samples16()[i] : src.pixels[i];
  };
  std::vector<double> in(size_t(src.width) * src.height * ch);
  for (uint32_t y = 0; y < src.height; ++y)
    for (uint32_t x = 0; x < src.width; ++x)
      for (uint32_t k = 0; k < ch; ++k) {
        // Colour samples are multiplied by alpha / max, while the alpha sample, being last, is
        // scaled by 1.
        const double a = src.has_alpha() && k + 1 < ch ? sample(x, y, ch - 1) / max : 1;
        in[(size_t(y) * src.width + x) * ch + k] = sample(x, y, k) * a;
      }
  // The filter is separable: the horizontal pass fills mid at w x src.height, then the vertical
  // pass fills out.
  const auto hx = taps(src.width, w), vy = taps(src.height, h);
  std::vector<double> mid(size_t(w) * src.height * ch, 0), out(size_t(w) * h * ch, 0);
  for (uint32_t y = 0; y < src.height; ++y)
    for (uint32_t x = 0; x < w; ++x)
      for (auto [j, wt] : hx[x])
        for (uint32_t k = 0; k < ch; ++k) mid[(size_t(y) * w + x) * ch + k] += in[(size_t(y) * src.width + j) * ch + k] * wt;
  for (uint32_t y = 0; y < h; ++y)
    for (auto [j, wt] : vy[y])
      for (size_t i = 0; i < size_t(w) * ch; ++i) out[size_t(y) * w * ch + i] += mid[size_t(j) * w * ch + i] * wt;
  Picture r{w, h, ch, std::vector<uint8_t>(size_t(w) * h * ch * src.sample_bytes()), src.bit_depth};
  for (size_t p = 0; p < size_t(w) * h; ++p)
    for (uint32_t k = 0; k < ch; ++k) {
      double v = out[p * ch + k];
      // Colour is divided back by the filtered alpha. Zero or negative alpha gives colour 0
      // instead of a division by zero.
      if (src.has_alpha() && k + 1 < ch) {
        const double a = std::clamp(out[p * ch + ch - 1], 0.0, max);
        v = a > 0 ? v * max / a : 0;
      }
      // Values are rounded half up, then clamped, since the negative lobes of Lanczos can
      // overshoot below 0 or above max.
      const double c = std::clamp(std::floor(v + 0.5), 0.0, max);
      if (src.bit_depth == 16) r.samples16()[p * ch + k] = uint16_t(c);
      else r.pixels[p * ch + k] = uint8_t(c);
    }
  return r;
}
}  // namespace

TEST(ImageResample, MatchesThePlainFilterAtEveryLayoutAndWindow) {
  struct Case {
    uint32_t channels, depth, src_w, src_h, w, h;
  };
  for (const Case& c : std::vector<Case>{{3, 8, 97, 61, 31, 20},     // shrink
                                         {1, 8, 23, 17, 60, 41},     // enlarge
                                         {4, 8, 50, 40, 17, 13},     // alpha
                                         {2, 16, 40, 30, 13, 31},    // grey + alpha, 16 bits, mixed
                                         {3, 16, 301, 7, 100, 3}}) { // wide and flat
    SCOPED_TRACE(testing::Message() << c.channels << " channels, " << c.depth << " bits, " << c.src_w << "x"
                                    << c.src_h << " to " << c.w << "x" << c.h);
    Picture src{c.src_w, c.src_h, c.channels, {}, c.depth};
    src.pixels.resize(src.row_bytes() * src.height);
    // A fixed-seed linear congruential generator makes the noise the same on every run, and each
    // byte takes bits 16 to 23 of the state.
    uint32_t seed = 12345;
    for (size_t i = 0; i < src.pixels.size(); ++i) {
      seed = seed * 1103515245u + 12345u;
      src.pixels[i] = uint8_t(seed >> 16);
    }
    if (src.has_alpha()) {  // alpha kept away from 0, where unpremultiplying magnifies any rounding
      for (size_t p = 0; p < size_t(c.src_w) * c.src_h; ++p) {
        // The byte offset of the last byte of the pixel's alpha sample; for 8 bits that byte is
        // the alpha itself, which becomes at least 192.
        const size_t a = (p * c.channels + c.channels - 1) * src.sample_bytes();
        src.pixels[a + src.sample_bytes() - 1] |= 0xC0;
      }
    }
    const Picture got = resize_lanczos3(src, c.w, c.h);
    const Picture want = reference_resize(src, c.w, c.h);
    ASSERT_EQ(got.pixels.size(), want.pixels.size());
    const size_t n = got.pixels.size() / got.sample_bytes();
    int worst = 0;
    for (size_t i = 0; i < n; ++i) {
      const int a = c.depth == 16 ? got.samples16()[i] : got.pixels[i];
      const int b = c.depth == 16 ? want.samples16()[i] : want.pixels[i];
      worst = std::max(worst, std::abs(a - b));
    }
    // Up to 1 step of difference is allowed at 8 bits and 2 at 16 bits.
    EXPECT_LE(worst, c.depth == 16 ? 2 : 1);

    // A window is exactly that part of the whole result.
    const uint32_t x0 = c.w / 3, y0 = c.h / 4, ww = std::max(1u, c.w / 2), wh = std::max(1u, c.h / 2);
    const Picture part = resize_lanczos3_window(src, c.w, c.h, x0, y0, ww, wh);
    ASSERT_EQ(part.pixels.size(), part.row_bytes() * wh);
    // Each window row must match, byte for byte, the same span of the full resize.
    for (uint32_t y = 0; y < wh; ++y)
      ASSERT_EQ(0, std::memcmp(&part.pixels[y * part.row_bytes()],
                               &got.pixels[(y0 + y) * got.row_bytes() + x0 * got.pixel_bytes()], part.row_bytes()))
          << "window row " << y;
  }
}

TEST(ImageDecode, ScalesWhileDecodingAndRefusesDamagedPictures) {
  struct Case {
    uint32_t channels, min_width, want_width, want_height;
  };
  // The cases show the decoder scaling by the smallest of 1/2, 1/4 and 1/8 that keeps the width at
  // or above min_width, with 0 meaning no scaling. For 500, 1/2 gives 800 while 1/4 would give
  // 400, so 1/2 is used; for 200, 1/8 gives exactly 200.
  for (const auto& c : std::vector<Case>{{3, 0, 1600, 1200},      // whole
                                         {3, 500, 800, 600},       // 1/4 would be 400 < 500
                                         {3, 200, 200, 150},       // 1/8
                                         {1, 700, 800, 600}}) {    // gray stays gray
    Picture pic{1600, 1200, c.channels, std::vector<uint8_t>(size_t(1600) * 1200 * c.channels, 0)};
    // Each byte gets its index divided by 4800, cast to a byte, so an RGB row of 1600 * 3 bytes
    // holds one value and the values wrap every 256 rows.
    for (size_t i = 0; i < pic.pixels.size(); ++i) pic.pixels[i] = uint8_t(i / 4800);
    auto jpeg = encode_jpeg(pic, 90);
    ASSERT_TRUE(jpeg);
    uint32_t w = 0, h = 0;
    // w and h receive the picture's full stored size, not the decoded one.
    auto decoded = decode_jpeg(*jpeg, c.min_width, &w, &h);
    ASSERT_TRUE(decoded) << decoded.error().text();
    EXPECT_EQ(decoded->width, c.want_width);
    EXPECT_EQ(decoded->height, c.want_height);
    EXPECT_EQ(decoded->channels, c.channels);
    EXPECT_EQ(decoded->pixels.size(), size_t(c.want_width) * c.want_height * c.channels);
    EXPECT_EQ(w, 1600u);
    EXPECT_EQ(h, 1200u);
    if (c.channels == 3 && c.min_width == 0) {
      // Truncated and junk bytes fail plainly, never end the process.
      for (const std::string& bad : {jpeg->substr(0, jpeg->size() / 3), std::string("not a picture")}) {
        auto r = decode_jpeg(bad);
        if (r) continue;  // libjpeg may pad a truncated scan; it must not crash
        EXPECT_EQ(r.error().text().rfind("Unsupported or damaged file: could not read the JPEG picture: ", 0), 0u)
            << r.error().text();
      }
      // Text that is not a JPEG at all must always fail, unlike the truncated scan above.
      EXPECT_FALSE(decode_jpeg("not a picture"));
    }
  }
}

}  // namespace velk::test
