// The model stages of "image" jobs through velk-invoke, with the small
// models that make_test_models.py writes: a nearest-neighbour upscaler, a
// face model that always finds one known face, and a background model whose
// mask is the red channel.
#include <gtest/gtest.h>

#include "engines/image/image_fixtures.h"
#include "engines/image/image_invoke.h"
#include "engines/image/test_models.h"

namespace velk::test {
namespace {
namespace fs = std::filesystem;

class ImageModelsInvoke : public ImageInvoke {
 protected:
  fs::path models_ = dir_ / "models";
  fs::path input(const std::string& name, const std::string& magick_args) {
    const fs::path p = dir_ / name;
    magick(magick_args, p);
    return p;
  }
  // The RGBA (or RGB) samples of pixel (x, y).
  static std::vector<int> px(const Picture& p, uint32_t x, uint32_t y) {
    const uint8_t* s = &p.pixels[(size_t(y) * p.width + x) * p.channels];
    return std::vector<int>(s, s + p.channels);
  }
};

TEST_F(ImageModelsInvoke, NearestUpscalerEnlargesByFourOrTwoForAnyLayout) {
  make_test_models(models_, {"upscale-nearest"});
  // Every pixel its own colour, so a wrong tile placement shows.
  const fs::path in = input("in.png", "-size 50x30 xc:gray +noise Random PNG24:OUT");
  const Picture src = decoded(in);
  const auto outs = outputs_of(run_job("image", {in}, {{"format", "png"}, {"upscale", 4}}).job);
  ASSERT_EQ(outs.size(), 1u);
  const Picture big = decoded(outs[0]);
  ASSERT_EQ(big.width, 200u);
  ASSERT_EQ(big.height, 120u);
  ASSERT_EQ(big.channels, 3u);
  size_t wrong = 0;
  for (uint32_t y = 0; y < 120; ++y)
    for (uint32_t x = 0; x < 200; ++x) wrong += px(big, x, y) != px(src, x / 4, y / 4);
  EXPECT_EQ(wrong, 0u);

  struct Case {
    const char* name;
    std::string magick;
    uint32_t channels, depth;
  };
  const Case cases[] = {
      {"factor 2", "-size 50x30 xc:'#336699' PNG24:OUT", 3, 8},
      // Left half transparent: the alpha comes through the triangle filter.
      {"transparent half", "-size 50x30 xc:'#336699' -alpha set -channel A -fx 'i<25?0:1' +channel PNG32:OUT", 4, 8},
      {"16-bit grey", "-size 50x30 xc:'gray(40%)' -depth 16 -define png:color-type=0 PNG:OUT", 3, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path p = input("case.png", c.magick);
    const json opts = {{"format", "png"}, {"upscale", c.name == std::string("factor 2") ? 2 : 4}};
    const auto o = outputs_of(run_job("image", {p}, opts).job);
    ASSERT_EQ(o.size(), 1u);
    const Picture r = decoded(o[0]);
    fs::remove(o[0]);
    EXPECT_EQ(r.channels, c.channels);
    EXPECT_EQ(r.bit_depth, c.depth);
    if (c.name == std::string("factor 2")) {
      EXPECT_EQ(r.width, 100u);
      EXPECT_EQ(r.height, 60u);
      EXPECT_EQ(px(r, 50, 30), (std::vector<int>{0x33, 0x66, 0x99}));
    } else if (c.channels == 4) {
      ASSERT_EQ(r.width, 200u);
      EXPECT_EQ(px(r, 10, 60)[3], 0);
      EXPECT_EQ(px(r, 190, 60), (std::vector<int>{0x33, 0x66, 0x99, 255}));
      // The edge between them is soft: the triangle filter's slope.
      EXPECT_GT(px(r, 100, 60)[3], 0);
      EXPECT_LT(px(r, 100, 60)[3], 255);
    } else {
      EXPECT_EQ(px(r, 100, 60), (std::vector<int>{102, 102, 102}));
    }
  }
}

TEST_F(ImageModelsInvoke, UpscalingTakesUpTo2000PixelsAndMovesTheProgress) {
  make_test_models(models_, {"upscale-nearest"});
  const fs::path wide = input("wide.png", "-size 2001x10 xc:white PNG24:OUT");
  EXPECT_EQ(error_of(run_job("image", {wide}, {{"format", "png"}, {"upscale", 2}}).job),
            "pictures up to 2000 pixels on the longest side can be upscaled (this one is 2001); make it smaller "
            "first");
  EXPECT_EQ(leftovers(), std::vector<std::string>{});

  const fs::path big = input("big.png", "-size 2000x1500 xc:'#204060' PNG24:OUT");
  const auto run = run_job("image", {big}, {{"format", "jpg"}, {"quality", 50}, {"upscale", 4}});
  const auto outs = outputs_of(run.job);
  ASSERT_EQ(outs.size(), 1u);
  const Picture r = decoded(outs[0]);
  EXPECT_EQ(r.width, 8000u);
  EXPECT_EQ(r.height, 6000u);
  // The tiles move the progress through the picture's first half.
  const auto below_half = std::count_if(run.progress.begin(), run.progress.end(), [](double p) { return p < 0.5; });
  EXPECT_GT(below_half, 0) << run.job.dump();
}

TEST_F(ImageModelsInvoke, FaceBlurKeepsAPictureWithoutFacesAsItWas) {
  make_test_models(models_, {"faces-none"});
  const fs::path deep = input("deep.png", "-size 40x30 gradient:black-white -depth 16 -define png:color-type=0 PNG:OUT");
  const auto outs = outputs_of(run_job("image", {deep}, {{"format", "png"}, {"blurFaces", true}}).job);
  ASSERT_EQ(outs.size(), 1u);
  const Picture r = decoded(outs[0]);
  EXPECT_EQ(r.bit_depth, 16u);
  EXPECT_EQ(r.channels, 1u);
  EXPECT_EQ(r.pixels, decoded(deep).pixels);

  // A model without the "boxes" output.
  fs::remove(outs[0]);
  make_test_models(models_, {"faces-scores-only"});
  EXPECT_EQ(error_of(run_job("image", {deep}, {{"format", "png"}, {"blurFaces", true}}).job),
            "face blurring failed: unexpected model output");
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

TEST_F(ImageModelsInvoke, BackgroundMaskComesFromOutputZero) {
  make_test_models(models_, {"background-red", "upscale-nearest"});
  const fs::path in = input("half.png", "-size 64x40 xc:blue -fill red -draw 'rectangle 0,0 31,39' PNG24:OUT");
  const auto outs = outputs_of(run_job("image", {in}, {{"format", "png"}, {"removeBackground", true}}).job);
  ASSERT_EQ(outs.size(), 1u);
  const Picture r = decoded(outs[0]);
  ASSERT_EQ(r.channels, 4u);
  EXPECT_EQ(px(r, 5, 20), (std::vector<int>{255, 0, 0, 255}));
  EXPECT_EQ(px(r, 58, 20), (std::vector<int>{0, 0, 255, 0}));  // colour kept under the transparency

  // Flattened over the job's background colour where the format has no alpha.
  const auto jpg = outputs_of(run_job("image", {in}, {{"format", "jpg"}, {"quality", 100}, {"background", "#00ff00"},
                                                      {"removeBackground", true}})
                                  .job);
  ASSERT_EQ(jpg.size(), 1u);
  const Picture j = decoded(jpg[0]);
  const auto near = [](std::vector<int> a, std::vector<int> b) {
    for (size_t i = 0; i < a.size(); ++i)
      if (std::abs(a[i] - b[i]) > 3) return false;
    return true;
  };
  EXPECT_TRUE(near(px(j, 58, 20), {0, 255, 0}));
  EXPECT_TRUE(near(px(j, 5, 20), {255, 0, 0}));

  // With upscaling the mask is made on the upscaled picture, at its size.
  const auto both = outputs_of(
      run_job("image", {in}, {{"format", "webp"}, {"quality", 100}, {"upscale", 2}, {"removeBackground", true}}).job);
  ASSERT_EQ(both.size(), 1u);
  const Picture b = decoded(both[0]);
  ASSERT_EQ(b.width, 128u);
  ASSERT_EQ(b.channels, 4u);
  EXPECT_GT(px(b, 10, 40)[3], 250);
  EXPECT_LT(px(b, 118, 40)[3], 5);

  // A mask that is the same everywhere leaves nothing opaque.
  make_test_models(models_, {"background-flat"});
  const auto flat_out = outputs_of(run_job("image", {in}, {{"format", "png"}, {"removeBackground", true}}).job);
  ASSERT_EQ(flat_out.size(), 1u);
  const Picture f = decoded(flat_out[0]);
  ASSERT_EQ(f.channels, 4u);
  size_t opaque = 0;
  for (size_t i = 3; i < f.pixels.size(); i += 4) opaque += f.pixels[i] != 0;
  EXPECT_EQ(opaque, 0u);
}

TEST_F(ImageModelsInvoke, JunkModelFailsBeforeAnyOutput) {
  const fs::path in = input("in.png", "-size 8x8 xc:white PNG24:OUT");
  fs::create_directories(models_);
  std::string junk;
  for (size_t i = 0; junk.size() < 4574861; ++i) junk += "not a model " + std::to_string(i);
  junk.resize(4574861);
  write_file(models_ / "u2netp.onnx", junk);
  const std::string error =
      error_of(run_job("image", {in}, {{"format", "png"}, {"removeBackground", true}}).job);
  EXPECT_EQ(error.rfind("background removal failed: ", 0), 0u) << error;
  EXPECT_GT(error.size(), std::string("background removal failed: ").size() + 5) << error;
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
  // At enqueue the first missing model is named: background, faces, then upscaling.
  EXPECT_EQ(refused({{"format", "png"}, {"upscale", 2}, {"blurFaces", true}}, {in}),
            "Invalid options: download the face model first (it is needed once)");
}

// The upscaler answering its input unchanged: an output of another size.
TEST_F(ImageModelsInvoke, UpscalerOutputOfAnotherSizeIsRefused) {
  make_test_models(models_, {"upscale-same"});
  const fs::path in = input("in.png", "-size 8x8 xc:white PNG24:OUT");
  EXPECT_EQ(error_of(run_job("image", {in}, {{"format", "png"}, {"upscale", 4}}).job),
            "upscaling failed: unexpected model output");
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

}  // namespace
}  // namespace velk::test
