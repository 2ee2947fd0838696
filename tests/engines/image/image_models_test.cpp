// The model stages called directly: the tile grid, the face decoding rules,
// the blur of a detected face, the mask arithmetic, the chain's order and a
// cancel in the middle of a large upscale.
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

TEST(ImageModels, FaceScoresBoxesAndOverlapsAtTheirBoundaries) {
  // Rows as the detector's graph writes them: (background, face) probabilities
  // and corner boxes. Full-height boxes 13/32 wide, 7/32 apart, overlap by an
  // IoU of exactly 6/20 in floats; 1/1024 further apart is just below.
  constexpr FaceRect kLeft = {0, 0, 13 / 32.f, 1}, kRight = {7 / 32.f, 0, 20 / 32.f, 1};
  constexpr FaceRect kFurther = {7 / 32.f + 1 / 1024.f, 0, 20 / 32.f + 1 / 1024.f, 1};
  struct Case {
    const char* name;
    float score0, score1;
    FaceRect box0, box1;
    size_t kept;
    FaceRect first;  // the first face kept
  };
  const Case cases[] = {
      {"face probability exactly 0.6 is kept", 0.6f, 0.1f, kLeft, kRight, 1, kLeft},
      {"face probability just below 0.6 is dropped", 0.5999f, 0.1f, kLeft, kRight, 0, {}},
      {"IoU 0.3 drops the lower score", 0.7f, 0.9f, kLeft, kRight, 1, kRight},
      {"IoU just below 0.3 keeps both", 0.7f, 0.9f, kLeft, kFurther, 2, kFurther},
      {"equal scores keep row order", 0.8f, 0.8f, kLeft, kRight, 1, kLeft},
      {"corners past the picture are clamped to it", 0.9f, 0.1f, {-0.25f, -1, 0.25f, 1.5f}, kRight, 1,
       {0, 0, 0.25f, 1}},
      {"a corner that is not a number is no face", 0.9f, 0.8f, {0, std::nanf(""), 1, 1}, kRight, 1, kRight},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<float> scores = {1 - c.score0, c.score0, 1 - c.score1, c.score1};
    std::vector<float> boxes(c.box0.begin(), c.box0.end());
    boxes.insert(boxes.end(), c.box1.begin(), c.box1.end());
    const auto kept = faces_from_outputs(scores, boxes);
    ASSERT_EQ(kept.size(), c.kept);
    if (c.kept) EXPECT_EQ(kept[0], c.first);
  }
  // Not-a-number scores sort first in the total order but are never a face.
  std::vector<FaceBox> boxes = {{0.7f, 0, 0, 1, 1}, {std::nanf(""), 1, 1, 2, 2}, {0.9f, 2, 2, 3, 3}, {0.7f, 3, 3, 4, 4}};
  sort_faces_by_score(boxes);
  EXPECT_TRUE(std::isnan(boxes[0].score));
  EXPECT_EQ((std::vector<float>{boxes[1].x1, boxes[2].x1, boxes[3].x1}), (std::vector<float>{2, 0, 3}));
  const std::vector<float> nan_scores = {0, std::nanf(""), 1, 0};
  EXPECT_TRUE(faces_from_outputs(nan_scores, std::vector<float>(8, 0.f)).empty());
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
  // The model's box as it wrote it, read as fractions of this picture.
  const FaceRect& box = kOneFaceBox;
  EXPECT_EQ((*faces)[0], box);

  // 0.2 x 0.3 of the picture padded by 0.15 of the larger side.
  const double pad = 0.15 * std::max(box[2] - box[0], box[3] - box[1]);
  const uint32_t X1 = uint32_t(kW * (box[0] - pad)), X2 = uint32_t(kW * (box[2] + pad));
  const uint32_t Y1 = uint32_t(kH * (box[1] - pad)), Y2 = uint32_t(kH * (box[3] + pad));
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
