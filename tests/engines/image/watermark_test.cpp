// The watermark: its measures and placement, text in the first font that
// covers it, a logo, the blending, and the fonts it may not find.
#include <gtest/gtest.h>

#include "engines/image/image_fixtures.h"
#include "engines/image/watermark.h"
#include "engines/picture/image_decode.h"

namespace velk::test {
namespace fs = std::filesystem;

namespace {
const fs::path kFonts = "/usr/share/fonts/truetype";

// Pixels whose colour differs from the first pixel's, and their bounds.
struct Drawn {
  size_t count = 0;
  uint32_t x0 = UINT32_MAX, y0 = UINT32_MAX, x1 = 0, y1 = 0;
};
Drawn drawn(const Picture& p, std::vector<uint8_t> background) {
  Drawn d;
  for (uint32_t y = 0; y < p.height; ++y)
    for (uint32_t x = 0; x < p.width; ++x) {
      const uint8_t* px = &p.pixels[(size_t(y) * p.width + x) * 4];
      if (std::equal(background.begin(), background.end(), px)) continue;
      ++d.count;
      d.x0 = std::min(d.x0, x), d.y0 = std::min(d.y0, y), d.x1 = std::max(d.x1, x), d.y1 = std::max(d.y1, y);
    }
  return d;
}
watermark::Text text(std::string t, float size = 10, WatermarkPosition pos = WatermarkPosition::BottomRight) {
  watermark::Text w;
  w.text = std::move(t), w.size = size, w.opacity = 1, w.position = pos, w.color = "#ff0000";
  return w;
}
}  // namespace

TEST(Watermark, MeasuresAndPlacement) {
  const TextMeasure m = text_measure(1000, 10);
  EXPECT_EQ(m.px, 100.f);
  EXPECT_EQ(m.pad, 6.f);
  EXPECT_EQ(m.height, 106u);
  const TextMeasure tiny = text_measure(40, 1);
  EXPECT_EQ(tiny.px, 6.f);
  EXPECT_EQ(tiny.pad, 1.f);
  const auto tl = place_overlay(1000, 800, 50, 20, WatermarkPosition::TopLeft);
  EXPECT_EQ(tl.x, 24);
  EXPECT_EQ(tl.y, 24);
  const auto br = place_overlay(1000, 800, 50, 106, WatermarkPosition::BottomRight);
  EXPECT_EQ(br.x, 1000 - 24 - 50);
  EXPECT_EQ(br.y, 800 - 24 - 106);
  EXPECT_EQ(place_overlay(10, 10, 13, 4, WatermarkPosition::Center).x, -1);
}

TEST(Watermark, TextTakesTheFirstFontThatCoversIt) {
  FontconfigScope all({kFonts / "liberation2", kFonts / "abyssinica", kFonts / "dejavu"});
  const Picture white = flat(1000, 800, {255, 255, 255, 255});
  auto latin = draw_watermark(white, text("Velk"));
  ASSERT_TRUE(latin) << latin.error().text();
  const Drawn d = drawn(*latin, {255, 255, 255, 255});
  EXPECT_GT(d.count, 500u);
  // Inside the canvas of height 106 placed 24 pixels from the bottom right.
  EXPECT_GE(d.y0, 800u - 24 - 106);
  EXPECT_LT(d.y1, 800u - 24);
  EXPECT_LT(d.x1, 1000u - 24);

  auto ethiopic = draw_watermark(white, text("ሰላም"));
  ASSERT_TRUE(ethiopic) << ethiopic.error().text();
  EXPECT_GT(drawn(*ethiopic, {255, 255, 255, 255}).count, 500u);
  auto japanese = draw_watermark(white, text("日本語"));
  ASSERT_FALSE(japanese);
  EXPECT_EQ(japanese.error().text(), "Unsupported or damaged file: no installed font can draw this watermark text");
  {
    // Without the Ethiopic font the same text cannot be drawn.
    FontconfigScope latin_only({kFonts / "liberation2", kFonts / "dejavu"});
    auto r = draw_watermark(white, text("ሰላም"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "Unsupported or damaged file: no installed font can draw this watermark text");
  }
  FontconfigScope none({});
  auto r = draw_watermark(white, text("A"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "no font found for the watermark");
}

// The pieces of red ink (8-connected), each as its left and right ends, as
// fractions of the whole ink's width, from left to right.
std::vector<std::pair<double, double>> red_pieces(const Picture& p) {
  const auto red = [&](size_t i) {
    const uint8_t* px = &p.pixels[i * p.channels];
    return px[0] > 160 && px[1] < 100 && px[2] < 100;
  };
  const size_t n = size_t(p.width) * p.height;
  std::vector<bool> seen(n, false);
  std::vector<std::pair<uint32_t, uint32_t>> spans;
  for (size_t start = 0; start < n; ++start) {
    if (seen[start] || !red(start)) continue;
    std::vector<size_t> stack{start};
    seen[start] = true;
    uint32_t x0 = UINT32_MAX, x1 = 0;
    while (!stack.empty()) {
      const size_t i = stack.back();
      stack.pop_back();
      const uint32_t x = uint32_t(i % p.width), y = uint32_t(i / p.width);
      x0 = std::min(x0, x), x1 = std::max(x1, x);
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          const int64_t nx = int64_t(x) + dx, ny = int64_t(y) + dy;
          if (nx < 0 || ny < 0 || nx >= p.width || ny >= p.height) continue;
          const size_t j = size_t(ny) * p.width + size_t(nx);
          if (!seen[j] && red(j)) seen[j] = true, stack.push_back(j);
        }
    }
    spans.emplace_back(x0, x1);
  }
  std::sort(spans.begin(), spans.end());
  std::vector<std::pair<double, double>> out;
  if (spans.empty()) return out;
  uint32_t left = UINT32_MAX, right = 0;
  for (const auto& [a, b] : spans) left = std::min(left, a), right = std::max(right, b);
  for (const auto& [a, b] : spans) out.emplace_back(double(a - left) / (right - left), double(b - left) / (right - left));
  return out;
}

// Text is shaped as it is written: Arabic joined and read right to left, its
// pieces of ink where a HarfBuzz rendering of the same text in the same font
// (Pango's) has them, and a combining accent on its letter like the
// precomposed letter.
TEST(Watermark, TextIsShapedLikeAHarfBuzzRendering) {
  TempDir dir;
  FontconfigScope fonts({kFonts / "liberation2", kFonts / "dejavu"});
  const Picture white = flat(1400, 300, {255, 255, 255, 255});
  const std::string arabic = "مرحبا بالعالم";
  auto drawn_arabic = draw_watermark(white, text(arabic, 6, WatermarkPosition::Center));
  ASSERT_TRUE(drawn_arabic) << drawn_arabic.error().text();
  const fs::path reference = dir / "reference.png";
  const auto made = run_shell("FONTCONFIG_FILE=" + shell_quote(fonts.file().string()) +
                              " pango-view -q --font 'DejaVu Sans 60' --foreground red --background white --text " +
                              shell_quote(arabic) + " -o " + shell_quote(reference.string()));
  ASSERT_EQ(made.exit_code, 0) << made.err;
  auto shown = decode_picture_file(reference);
  ASSERT_TRUE(shown) << shown.error().text();
  const auto ours = red_pieces(*drawn_arabic), theirs = red_pieces(*shown);
  // Letters apart would make a piece (and dots) of each; joined, each word
  // is a few pieces.
  ASSERT_EQ(ours.size(), theirs.size()) << testing::PrintToString(ours) << "\n" << testing::PrintToString(theirs);
  EXPECT_LT(ours.size(), 12u);
  for (size_t i = 0; i < ours.size(); ++i) {
    EXPECT_NEAR(ours[i].first, theirs[i].first, 0.04) << "piece " << i;
    EXPECT_NEAR(ours[i].second, theirs[i].second, 0.04) << "piece " << i;
  }

  auto composed = draw_watermark(white, text("caf\u00e9", 6, WatermarkPosition::Center));
  auto combining = draw_watermark(white, text("cafe\u0301", 6, WatermarkPosition::Center));
  ASSERT_TRUE(composed && combining);
  EXPECT_TRUE(composed->pixels == combining->pixels) << "the accent is not on its letter";
}

TEST(Watermark, LogoIsScaledPlacedAndBlended) {
  TempDir dir;
  const fs::path logo = dir / "logo.png";
  write_file(logo, *encode_png(flat(200, 100, {0, 0, 0})));
  watermark::Image w;
  w.path = logo, w.size = 25, w.opacity = 1, w.position = WatermarkPosition::TopLeft;
  auto out = draw_watermark(flat(1000, 800, {255, 255, 255}), w);
  ASSERT_TRUE(out) << out.error().text();
  const Drawn d = drawn(*out, {255, 255, 255, 255});
  EXPECT_EQ(d.count, 250u * 125u);
  EXPECT_EQ(d.x0, 24u);
  EXPECT_EQ(d.y0, 24u);

  // Opacity 0.05 over a fully transparent pixel gives alpha 13; a 16-bit grey
  // picture comes back as 8-bit RGBA.
  w.opacity = 0.05f;
  auto faint = draw_watermark(flat(100, 100, {0, 0, 0, 0}), w);
  ASSERT_TRUE(faint);
  EXPECT_EQ(faint->pixels[(3 * 100 + 3) * 4 + 3], 13);
  Picture deep;
  deep.width = deep.height = 10, deep.channels = 1, deep.bit_depth = 16;
  deep.pixels.assign(200, 0xFF);
  auto eight = draw_watermark(deep, w);
  ASSERT_TRUE(eight);
  EXPECT_EQ(eight->channels, 4u);
  EXPECT_EQ(eight->bit_depth, 8u);

  // A logo 1 x 10,000 at size 100 would be billions of pixels: only the part
  // on the picture is made.
  write_file(logo, *encode_png(flat(1, 10000, {0, 0, 0})));
  w.opacity = 1, w.size = 100, w.position = WatermarkPosition::Center;
  auto tall = draw_watermark(flat(400, 300, {255, 255, 255}), w);
  ASSERT_TRUE(tall) << tall.error().text();
  EXPECT_EQ(drawn(*tall, {255, 255, 255, 255}).count, 400u * 300u);

  fs::remove(logo);
  auto missing = draw_watermark(flat(10, 10, {1, 2, 3}), w);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text().rfind("Unsupported or damaged file: watermark image: ", 0), 0u);
}

// A photo the camera stored sideways is laid on the way up it is shown.
TEST(Watermark, SidewaysPhotoLogoStandsUpright) {
  TempDir dir;
  const fs::path logo = dir / "photo.jpg";
  write_file(logo, sideways_photo_jpeg());
  watermark::Image w;
  w.path = logo, w.size = 50, w.opacity = 1, w.position = WatermarkPosition::TopLeft;
  auto out = draw_watermark(flat(600, 600, {255, 255, 255}), w);
  ASSERT_TRUE(out) << out.error().text();
  // 300 x 200 from the margin of 18 pixels, each quarter its colour.
  const Drawn d = drawn(*out, {255, 255, 255, 255});
  EXPECT_EQ(d.x1 - d.x0 + 1, 300u);
  EXPECT_EQ(d.y1 - d.y0 + 1, 200u);
  const auto at = [&](uint32_t x, uint32_t y) { return &out->pixels[(size_t(y) * out->width + x) * 4]; };
  for (size_t q = 0; q < 4; ++q) {
    const uint32_t x = d.x0 + (q % 2 ? 225 : 75), y = d.y0 + (q < 2 ? 50 : 150);
    EXPECT_TRUE(near_colour(at(x, y), kQuarters[q], 12)) << "quarter " << q;
  }
}

}  // namespace velk::test
