// Crop, quarter turns, mirrors, the resize plan and its icon cap.
#include <gtest/gtest.h>

#include "engines/image/image_geometry.h"

namespace velk::test {

namespace {
// A W x H grey picture whose pixel (x, y) holds x + y * W (mod 256), or a
// 16-bit picture holding x + y * W.
Picture numbered(uint32_t w, uint32_t h, uint32_t depth = 8) {
  Picture p;
  p.width = w, p.height = h, p.channels = 1, p.bit_depth = depth;
  p.pixels.resize(p.row_bytes() * h);
  for (uint32_t i = 0; i < w * h; ++i) {
    if (depth == 16) p.samples16()[i] = uint16_t(i);
    else p.pixels[i] = uint8_t(i);
  }
  return p;
}
uint32_t at(const Picture& p, uint32_t x, uint32_t y) {
  const size_t i = size_t(y) * p.width + x;
  return p.bit_depth == 16 ? p.samples16()[i] : p.pixels[i];
}
std::pair<uint32_t, uint32_t> size(const Picture& p) { return {p.width, p.height}; }
}  // namespace

TEST(ImageGeometry, CropKeepsTheRoundedRectangleAndAtLeastOnePixel) {
  struct Case {
    uint32_t w, h;
    CropBox box;
    uint32_t x0, y0, cw, ch;
  };
  const std::vector<Case> cases = {
      {1000, 800, {0.25f, 0.25f, 0.5f, 0.5f}, 250, 200, 500, 400},
      {30, 10, {0.f, 0.f, 0.01f, 1.f}, 0, 0, 1, 10},             // round(0.3) = 0 becomes 1
      {100, 10, {0.025f, 0.f, 0.5f, 1.f}, 3, 0, 50, 10},         // 2.5 rounds to 3
      {100, 10, {0.99f, 0.f, 0.011f, 1.f}, 99, 0, 1, 10},        // the room left
  };
  for (const auto& c : cases) {
    const Picture src = numbered(c.w, c.h);
    const Picture out = apply_geometry(src, c.box, 0, false, false);
    ASSERT_EQ(size(out), std::make_pair(c.cw, c.ch));
    EXPECT_EQ(at(out, 0, 0), at(src, c.x0, c.y0));
    EXPECT_EQ(at(out, c.cw - 1, c.ch - 1), at(src, c.x0 + c.cw - 1, c.y0 + c.ch - 1));
  }
}

TEST(ImageGeometry, QuarterTurnsAndMirrorsAtBothDepths) {
  for (uint32_t depth : {8u, 16u}) {
    const Picture src = numbered(3, 2, depth);  // 0 1 2 / 3 4 5
    const Picture r90 = apply_geometry(src, std::nullopt, 90, false, false);
    ASSERT_EQ(size(r90), std::make_pair(2u, 3u));
    EXPECT_EQ(at(r90, 1, 0), 0u);  // old top-left at the top-right
    EXPECT_EQ(at(r90, 0, 0), 3u);
    const Picture r180 = apply_geometry(src, std::nullopt, 180, false, false);
    EXPECT_EQ(at(r180, 0, 0), 5u);
    const Picture r270 = apply_geometry(src, std::nullopt, 270, false, false);
    ASSERT_EQ(size(r270), std::make_pair(2u, 3u));
    EXPECT_EQ(at(r270, 0, 2), 0u);
    // Turned, then mirrored left to right: the old top-left lands at (0, 0).
    const Picture r90h = apply_geometry(src, std::nullopt, 90, true, false);
    EXPECT_EQ(at(r90h, 0, 0), 0u);
    const Picture v = apply_geometry(src, std::nullopt, 0, false, true);
    EXPECT_EQ(at(v, 0, 0), 3u);
  }
  // EXIF orientation 6 turns a 40 x 20 picture to 20 x 40, 5 is the transpose.
  EXPECT_EQ(size(apply_orientation(numbered(40, 20), 6)), std::make_pair(20u, 40u));
  const Picture t = apply_orientation(numbered(3, 2), 5);
  EXPECT_EQ(at(t, 1, 0), 3u);
}

TEST(ImageGeometry, ResizePlans) {
  using R = Resize;
  struct Case {
    R resize;
    uint32_t w, h;
    ImageFormat format;
    std::pair<uint32_t, uint32_t> result;  // size after apply_resize
  };
  const auto percent = [](float p) { return R{resize::Percent{p}}; };
  const auto max = [](std::optional<uint32_t> w, std::optional<uint32_t> h) { return R{resize::Max{w, h}}; };
  const auto exact = [](uint32_t w, uint32_t h, Fit f) { return R{resize::Exact{w, h, f}}; };
  const std::vector<Case> cases = {
      {percent(50), 3, 3, ImageFormat::Png, {2, 2}},
      {percent(1), 10, 10, ImageFormat::Png, {1, 1}},
      {percent(100), 7, 5, ImageFormat::Png, {7, 5}},
      {max(800, std::nullopt), 1000, 500, ImageFormat::Png, {800, 400}},
      {max(800, std::nullopt), 600, 500, ImageFormat::Png, {600, 500}},
      {max(800, 800), 500, 1000, ImageFormat::Png, {400, 800}},
      {exact(100, 100, Fit::Contain), 400, 200, ImageFormat::Png, {100, 50}},
      {exact(100, 100, Fit::Contain), 50, 25, ImageFormat::Png, {100, 50}},
      {exact(100, 100, Fit::Cover), 400, 200, ImageFormat::Png, {100, 100}},
      {exact(100, 100, Fit::Stretch), 400, 200, ImageFormat::Png, {100, 100}},
      {R{resize::None{}}, 1000, 500, ImageFormat::Ico, {256, 128}},
      {exact(512, 100, Fit::Stretch), 40, 40, ImageFormat::Ico, {256, 100}},
      {exact(300, 300, Fit::Cover), 400, 200, ImageFormat::Ico, {256, 256}},
      {percent(200), 200, 100, ImageFormat::Ico, {256, 200}},
  };
  for (const auto& c : cases) {
    const ResizePlan plan = plan_resize(c.resize, c.w, c.h, c.format);
    EXPECT_EQ(size(apply_resize(numbered(c.w, c.h), plan)), c.result) << c.w << "x" << c.h;
  }
  // The plans themselves where their kind matters.
  EXPECT_TRUE(std::holds_alternative<plan::None>(plan_resize(percent(100), 7, 5, ImageFormat::Png)));
  auto big = plan_resize(percent(1000), 5000, 4000, ImageFormat::Png);
  ASSERT_TRUE(std::holds_alternative<plan::Exact>(big));
  EXPECT_EQ(std::get<plan::Exact>(big).w, 20000u);
  EXPECT_EQ(std::get<plan::Exact>(big).h, 20000u);
  auto cover = plan_resize(exact(300, 300, Fit::Cover), 400, 200, ImageFormat::Ico);
  ASSERT_TRUE(std::holds_alternative<plan::Exact>(cover));  // capped cover becomes a stretch
  EXPECT_TRUE(std::holds_alternative<plan::Cover>(plan_resize(exact(200, 200, Fit::Cover), 400, 200, ImageFormat::Ico)));

  // Cover of 400 x 200 into 100 x 100 scales to 200 x 100 and keeps columns
  // 50 to 149: a picture whose left and right quarters are dark stays bright.
  Picture halves{400, 200, 1, std::vector<uint8_t>(400 * 200, 0)};
  for (uint32_t y = 0; y < 200; ++y)
    for (uint32_t x = 100; x < 300; ++x) halves.pixels[y * 400 + x] = 255;
  const Picture kept = apply_resize(halves, plan::Cover{100, 100});
  EXPECT_GT(at(kept, 2, 50), 240u);
  EXPECT_GT(at(kept, 97, 50), 240u);
}

}  // namespace velk::test
