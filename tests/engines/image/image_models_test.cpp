// The model stages called directly: the tile grid, the face priors and the
// face decoding rules, the blur of a detected face, the mask arithmetic, the
// chain's order and a cancel in the middle of a large upscale.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>

#include "engines/image/background_removal.h"
#include "engines/image/image_fixtures.h"
#include "engines/image/image_job.h"
#include "engines/image/image_models.h"
#include "engines/image/onnx_graph.h"
#include "engines/image/test_models.h"
#include "engines/image/watermark.h"

namespace velk::test {
namespace {
namespace fs = std::filesystem;

// Pixels that differ from their neighbours, so a blur shows.
Picture noise(uint32_t w, uint32_t h) {
  Picture p{w, h, 3, {}};
  p.pixels.resize(size_t(w) * h * 3);
  uint32_t s = 12345;
  for (auto& v : p.pixels) v = uint8_t((s = s * 1103515245u + 12345u) >> 24);
  return p;
}

TEST(ImageModels, TileOffsets) {
  const std::vector<std::pair<uint32_t, std::vector<uint32_t>>> cases = {
      {1, {0}}, {50, {0}}, {96, {0}}, {97, {0, 1}}, {100, {0, 4}}, {192, {0, 96}}, {200, {0, 96, 104}}};
  for (const auto& [length, offsets] : cases) EXPECT_EQ(tile_offsets(length), offsets) << length;
}

TEST(ImageModels, FacePriors) {
  const auto priors = face_priors();
  ASSERT_EQ(priors.size(), 4420u);
  // The first of stride 8, size 10.
  EXPECT_FLOAT_EQ(priors[0].cx, 0.5f / 40);
  EXPECT_FLOAT_EQ(priors[0].cy, 0.5f / 30);
  EXPECT_FLOAT_EQ(priors[0].w, 10.f / 320);
  EXPECT_FLOAT_EQ(priors[0].h, 10.f / 240);
  // The last row of stride 32 (240 / 32 = 7.5 is not rounded) reaches cy = 1.
  const FacePrior& last32 = priors[3600 + 600 + 159];
  EXPECT_FLOAT_EQ(last32.cx, 9.5f / 10);
  EXPECT_EQ(last32.cy, 1.f);
  EXPECT_FLOAT_EQ(last32.w, 96.f / 320);
  // The biggest prior: 256 / 240 is clamped to 1.
  EXPECT_FLOAT_EQ(priors.back().w, 256.f / 320);
  EXPECT_EQ(priors.back().h, 1.f);
}

TEST(ImageModels, FaceScoresAndOverlapsAtTheirBoundaries) {
  // Two priors of one size side by side; the offsets move them.
  const std::vector<FacePrior> priors = {{0.5f, 0.5f, 0.2f, 0.2f}, {0.5f, 0.5f, 0.2f, 0.2f}};
  // The logit b giving a face score p = 1 / (1 + e^(0 - b)); 0.6 itself is
  // hit exactly in 32-bit floats, by the nearest such b.
  const auto logit = [](double p) {
    float b = float(std::log(p / (1 - p)));
    if (p == 0.6)
      for (int step = 0; step < 64 && 1.f / (1.f + std::exp(-b)) != 0.6f; ++step)
        b = std::nextafter(b, 1.f / (1.f + std::exp(-b)) < 0.6f ? 10.f : -10.f);
    return b;
  };
  // The shift (in units of 0.1 x w) that gives two equal boxes of side 0.2 an IoU of `iou`.
  const auto shift_for = [](double iou) { return float((0.2 - 0.4 * iou / (1 + iou)) / 0.02); };
  struct Case {
    const char* name;
    double score0, score1;
    float shift;
    size_t kept;
    float first_x1;  // of the first face kept
  };
  const Case cases[] = {
      {"score exactly 0.6 is kept", 0.6, 0.1, 0, 1, 0.4f},
      {"score just below 0.6 is dropped", 0.5999, 0.1, 0, 0, 0},
      {"IoU 0.3 drops the lower score", 0.7, 0.9, shift_for(0.3), 1, 0.4f + shift_for(0.3) * 0.02f},
      {"IoU just below 0.3 keeps both", 0.7, 0.9, shift_for(0.299), 2, 0.4f + shift_for(0.299) * 0.02f},
      {"equal scores keep prior order", 0.8, 0.8, 0.5f, 1, 0.4f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<float> scores = {0, logit(c.score0), 0, logit(c.score1)};
    const std::vector<float> offsets = {0, 0, 0, 0, c.shift, 0, 0, 0};
    const auto kept = faces_from_outputs(scores, offsets, priors);
    ASSERT_EQ(kept.size(), c.kept);
    if (c.kept) EXPECT_NEAR(kept[0][0], c.first_x1, 1e-5);
  }
  // Not-a-number scores sort first in the total order but are never a face.
  std::vector<FaceBox> boxes = {{0.7f, 0, 0, 1, 1}, {std::nanf(""), 1, 1, 2, 2}, {0.9f, 2, 2, 3, 3}, {0.7f, 3, 3, 4, 4}};
  sort_faces_by_score(boxes);
  EXPECT_TRUE(std::isnan(boxes[0].score));
  EXPECT_EQ((std::vector<float>{boxes[1].x1, boxes[2].x1, boxes[3].x1}), (std::vector<float>{2, 0, 3}));
  const std::vector<float> nan_scores = {std::nanf(""), 0, 0, 0};
  EXPECT_TRUE(faces_from_outputs(nan_scores, std::vector<float>(8, 0.f), priors).empty());
}

TEST(ImageModels, MaskAlphaArithmetic) {
  struct Case {
    uint8_t alpha, mask, result;
  };
  for (const Case& c : {Case{255, 128, 128}, Case{128, 128, 64}, Case{200, 255, 200}, Case{200, 0, 0},
                        Case{1, 254, 0}})
    EXPECT_EQ(masked_alpha(c.alpha, c.mask), c.result) << int(c.alpha) << " x " << int(c.mask);
}

TEST(ImageModels, InputRewriteRefusesWhatIsNoModel) {
  EXPECT_FALSE(fix_onnx_input("", {1, 3, 2, 2}));
  EXPECT_FALSE(fix_onnx_input(std::string(1000, '\xff'), {1, 3, 2, 2}));
  // A graph (field 7) whose only input is also an initializer has no input 0.
  const std::string tensor = std::string("\x42\x01w", 3);             // TensorProto name "w"
  const std::string value_info = std::string("\x0a\x01w", 3);         // ValueInfoProto name "w"
  const std::string graph = "\x2a" + std::string(1, char(tensor.size())) + tensor + "\x5a" +
                            std::string(1, char(value_info.size())) + value_info;
  EXPECT_FALSE(fix_onnx_input("\x3a" + std::string(1, char(graph.size())) + graph, {1}));
}

class ImageModelRuns : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    make_test_models(*dir_ / "faces", {"faces-one"});
    make_test_models(*dir_ / "up", {"upscale-nearest"});
  }
  static void TearDownTestSuite() { delete dir_; }
  static FaceModel face_model() {
    auto m = load_face_model(*dir_ / "faces" / "ultraface-rfb-320.onnx");
    EXPECT_TRUE(m) << m.error().text();
    return std::move(*m);
  }
  static TempDir* dir_;
};
TempDir* ImageModelRuns::dir_ = nullptr;

// The reference blur of one channel: the kernel of the face blur, edges repeated.
std::vector<double> reference_blur(const Picture& p, uint32_t x0, uint32_t y0, uint32_t w, uint32_t h, int c,
                                   double sigma) {
  const int n = int(std::max(2 * ((sigma - 0.8) / 0.3 + 1) + 1, 3.0)) | 1, half = n / 2;
  std::vector<double> k(n);
  double sum = 0;
  for (int i = 0; i < n; ++i) sum += k[i] = std::exp(-0.5 * std::pow((i - half) / sigma, 2));
  const auto at = [&](int x, int y) {
    x = std::clamp(x, 0, int(w) - 1), y = std::clamp(y, 0, int(h) - 1);
    return double(p.pixels[(size_t(y0 + y) * p.width + x0 + x) * 3 + c]);
  };
  std::vector<double> rows(size_t(w) * h), out(size_t(w) * h);
  for (int y = 0; y < int(h); ++y)
    for (int x = 0; x < int(w); ++x) {
      double a = 0;
      for (int i = 0; i < n; ++i) a += k[i] / sum * at(x + i - half, y);
      rows[size_t(y) * w + x] = a;
    }
  for (int y = 0; y < int(h); ++y)
    for (int x = 0; x < int(w); ++x) {
      double a = 0;
      for (int i = 0; i < n; ++i) a += k[i] / sum * rows[size_t(std::clamp(y + i - half, 0, int(h) - 1)) * w + x];
      out[size_t(y) * w + x] = a;
    }
  return out;
}

TEST_F(ImageModelRuns, OneFaceIsBlurredInsideItsPaddedBoxOnly) {
  FaceModel model = face_model();
  // A size at which no edge of the padded box falls on a whole pixel.
  constexpr uint32_t kW = 410, kH = 290;
  const Picture in = noise(kW, kH);
  auto faces = detect_faces(in, model);
  ASSERT_TRUE(faces) << faces.error().text();
  ASSERT_EQ(faces->size(), 1u);
  // The constant makes one prior a face with zero offsets: the box is the prior.
  const FacePrior prior = face_priors()[kOneFacePrior];
  EXPECT_NEAR((*faces)[0][0], prior.cx - prior.w / 2, 1e-6);
  EXPECT_NEAR((*faces)[0][3], prior.cy + prior.h / 2, 1e-6);

  // 64 x 64 model pixels padded by 0.15 of the larger side (0.2667 of the height).
  const double s = std::max(prior.w, prior.h), pad = 0.15 * s;
  const uint32_t X1 = uint32_t(kW * (prior.cx - prior.w / 2 - pad)), X2 = uint32_t(kW * (prior.cx + prior.w / 2 + pad));
  const uint32_t Y1 = uint32_t(kH * (prior.cy - prior.h / 2 - pad)), Y2 = uint32_t(kH * (prior.cy + prior.h / 2 + pad));
  const double sigma = std::max(0.125 * std::max(X2 - X1, Y2 - Y1), 6.0);
  EXPECT_GT(sigma, 6.0);

  auto out = blur_faces(in, model);
  ASSERT_TRUE(out) << out.error().text();
  ASSERT_EQ(out->channels, 4u);
  ASSERT_EQ(out->width, kW);
  std::vector<std::vector<double>> expected;
  for (int c = 0; c < 3; ++c) expected.push_back(reference_blur(in, X1, Y1, X2 - X1, Y2 - Y1, c, sigma));
  size_t outside_changed = 0, inside_off = 0;
  for (uint32_t y = 0; y < kH; ++y)
    for (uint32_t x = 0; x < kW; ++x) {
      const uint8_t* o = &out->pixels[(size_t(y) * kW + x) * 4];
      const uint8_t* i = &in.pixels[(size_t(y) * kW + x) * 3];
      const bool inside = x >= X1 && x < X2 && y >= Y1 && y < Y2;
      for (int c = 0; c < 3; ++c) {
        if (!inside) outside_changed += o[c] != i[c];
        else inside_off += std::abs(o[c] - expected[c][size_t(y - Y1) * (X2 - X1) + (x - X1)]) > 0.51;
      }
      EXPECT_EQ(o[3], 255);
    }
  EXPECT_EQ(outside_changed, 0u);
  EXPECT_EQ(inside_off, 0u) << X1 << " " << Y1 << " " << X2 << " " << Y2 << " sigma " << sigma;
}

TEST_F(ImageModelRuns, ChainDrawsTheWatermarkLastOverBlurredFaces) {
  ImageModels models;
  models.faces = face_model();
  const fs::path logo = *dir_ / "logo.png";
  write_file(logo, *encode_png(noise(40, 40)));
  ImageOptions o{.format = ImageFormat::Png};
  o.blur_faces = true;
  // A logo over the whole picture, opaque: drawn last, it is all that shows.
  o.watermark = watermark::Image{logo, 100, 1.0f, WatermarkPosition::Center};
  const Picture in = noise(200, 150);
  auto chained = run_image_models(in, models, o);
  ASSERT_TRUE(chained) << chained.error().text();
  auto blurred = blur_faces(in, *models.faces);
  ASSERT_TRUE(blurred);
  auto expected = draw_watermark(std::move(*blurred), *o.watermark);
  ASSERT_TRUE(expected);
  EXPECT_EQ(chained->pixels, expected->pixels);
  // No model and no watermark: the same picture, 16-bit depth and all.
  Picture deep{3, 2, 1, std::vector<uint8_t>(12, 0x7f), 16};
  ImageModels none;
  auto same = run_image_models(deep, none, ImageOptions{});
  ASSERT_TRUE(same);
  EXPECT_EQ(same->bit_depth, 16u);
  EXPECT_EQ(same->pixels, deep.pixels);
}

TEST_F(ImageModelRuns, CancelDuringALargeUpscaleEndsWithinOneTile) {
  const fs::path in = *dir_ / "big.png";
  write_file(in, *encode_png(flat(2000, 1500, {10, 20, 30})));
  fs::create_directories(*dir_ / "out");
  ::setenv("VELK_MODELS_DIR", (*dir_ / "up").c_str(), 1);
  ImageOptions o{.format = ImageFormat::Png};
  o.upscale = 4;
  std::vector<float> progress;
  const auto started = std::chrono::steady_clock::now();
  auto r = run_image_job({in}, *dir_ / "out", o, [&](float f) { progress.push_back(f); },
                         [&] { return progress.size() >= 3; });
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  ::unsetenv("VELK_MODELS_DIR");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(AppError::Kind::Cancelled));
  // Three tiles of 336 reported (the progress moves through the picture's
  // first half), then the cancel is seen before the fourth.
  ASSERT_EQ(progress.size(), 3u);
  EXPECT_FLOAT_EQ(progress[0], 0.5f / 336);
  EXPECT_FLOAT_EQ(progress[2], 1.5f / 336);
  EXPECT_TRUE(list_dir(*dir_ / "out").empty());
  EXPECT_LT(seconds, 60);
}

}  // namespace
}  // namespace velk::test
