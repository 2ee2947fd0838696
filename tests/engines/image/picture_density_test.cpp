// The density a picture states, as the decoder reads it, and the size it
// gives the picture's page in a PDF (fromImages and the image tool's PDF).
#include <gtest/gtest.h>

#include "engines/image/image_fixtures.h"
#include "engines/image/image_job.h"
#include "engines/pdf/pdf_driver.h"
#include "engines/picture/image_decode.h"
#include "engines/picture/image_encode.h"

namespace velk::test {
namespace fs = std::filesystem;

namespace {

std::string le16(uint16_t v) { return {char(v), char(v >> 8)}; }
std::string le32(uint32_t v) { return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }

// A little-endian EXIF block: orientation, XResolution, YResolution (as
// x/1 and y/1) and ResolutionUnit.
std::string exif_density_block(uint16_t orientation, uint32_t x, uint32_t y, uint16_t unit) {
  const auto entry = [](uint16_t tag, uint16_t type, uint32_t value) { return le16(tag) + le16(type) + le32(1) + le32(value); };
  const uint32_t data = 8 + 2 + 4 * 12 + 4;
  std::string b("II*\0\x08\0\0\0", 8);
  b += le16(4) + entry(274, 3, orientation) + entry(282, 5, data) + entry(283, 5, data + 8) + entry(296, 3, unit);
  b += le32(0);
  return b + le32(x) + le32(1) + le32(y) + le32(1);
}

}  // namespace

TEST(PictureDensity, TheDecoderReadsWhatThePictureStates) {
  TempDir dir;
  const Picture grey = flat(40, 20, {128, 128, 128});
  struct Case {
    std::string name;
    std::string bytes;
    std::optional<std::pair<double, double>> upright, stored;  // density with and without turning
  };
  const auto made = [&](const std::string& args, const std::string& name, const std::string& format = "") {
    magick("-size 40x20 xc:gray " + args + " " + format + "OUT", dir / name);
    return read_file(dir / name);
  };
  const std::pair<double, double> p300{300, 300};
  const std::vector<Case> cases = {
      {"jfif.jpg", made("-units PixelsPerInch -density 300", "jfif.jpg"), p300, p300},
      // JFIF keeps whole dots per centimetre: 118 of them.
      {"jfif-cm.jpg", made("-units PixelsPerCentimeter -density 118", "jfif-cm.jpg"), std::pair{299.72, 299.72},
       std::pair{299.72, 299.72}},
      {"phys.png", made("-units PixelsPerInch -density 200", "phys.png"), std::pair{200.0, 200.0},
       std::pair{200.0, 200.0}},
      {"res.tif", made("-units PixelsPerInch -density 300x150", "res.tif"), std::pair{300.0, 150.0},
       std::pair{300.0, 150.0}},
      {"none.png", made("", "none.png"), std::nullopt, std::nullopt},
      {"none.jpg", *encode_jpeg(grey, 90), std::nullopt, std::nullopt},
      // Out of the range of any scan or print.
      {"tiny.png", made("-units PixelsPerInch -density 10", "tiny.png"), std::nullopt, std::nullopt},
      {"huge.jpg", made("-units PixelsPerInch -density 2400", "huge.jpg"), std::nullopt, std::nullopt},
      // EXIF only (the JFIF segment gives no unit); turned a quarter by its
      // orientation, its across becomes its down.
      {"exif.jpg", *encode_jpeg(grey, 90, exif_density_block(6, 300, 150, 2)), std::pair{150.0, 300.0},
       std::pair{300.0, 150.0}},
      {"exif-cm.jpg", *encode_jpeg(grey, 90, exif_density_block(1, 100, 100, 3)), std::pair{254.0, 254.0},
       std::pair{254.0, 254.0}},
      {"exif-nounit.jpg", *encode_jpeg(grey, 90, exif_density_block(1, 300, 300, 1)), std::nullopt, std::nullopt},
      // 2835 pixels per metre, as most BMP writers put.
      {"a.bmp", made("-units PixelsPerCentimeter -density 28.35", "a.bmp", "BMP3:"), std::pair{72.01, 72.01},
       std::pair{72.01, 72.01}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool orient : {true, false}) {
      auto d = decode_picture_full(c.bytes, c.name, orient);
      ASSERT_TRUE(d) << d.error().text();
      const auto& want = orient ? c.upright : c.stored;
      ASSERT_EQ(d->density.has_value(), want.has_value()) << orient;
      if (!want) continue;
      EXPECT_NEAR(d->density->x, want->first, 0.01) << orient;
      EXPECT_NEAR(d->density->y, want->second, 0.01) << orient;
    }
  }
}

// Scans at 300 and 200 pixels per inch, as JPEG and PNG, and a picture that
// states nothing: the pages are the size of the paper scanned (the picture at
// 96 pixels per inch when it states nothing), whichever tool makes the PDF.
TEST(PictureDensity, PdfPagesAreAsLargeAsThePicturesStateThem) {
  TempDir dir;
  fs::create_directories(dir / "out");
  struct Case {
    std::string name, args;
    std::string page;  // "W x H" in points
  };
  const std::vector<Case> cases = {
      {"a300.jpg", "-size 600x900 xc:white -units PixelsPerInch -density 300", "144 x 216"},
      {"b300.png", "-size 600x900 xc:white -units PixelsPerInch -density 300", "144 x 216"},
      {"c200.jpg", "-size 400x300 xc:white -units PixelsPerInch -density 200", "144 x 108"},
      {"d200.png", "-size 400x300 xc:white -units PixelsPerInch -density 200", "144 x 108"},
      {"e.png", "-size 200x100 xc:white", "150 x 75"},
  };
  std::vector<fs::path> inputs;
  std::vector<std::string> expected;
  for (const auto& c : cases) {
    inputs.push_back(dir / c.name);
    magick(c.args + " OUT", inputs.back());
    expected.push_back(c.page);
  }

  auto options = parse_pdf_options({{"op", "fromImages"}});
  ASSERT_TRUE(options);
  auto joined = run_pdf_operation(inputs, dir / "out", *options, {}, {});
  ASSERT_TRUE(joined) << joined.error().text();
  ASSERT_EQ(joined->size(), 1u);
  EXPECT_EQ(pdf_page_sizes(joined->front()), expected);

  // The image tool: one PDF for all, and a PDF per picture turned a quarter,
  // which turns its page.
  auto combined = run_image_job(inputs, dir / "out",
                                ImageOptions{.format = ImageFormat::Pdf, .pdf_mode = PdfMode::Combined}, {}, {});
  ASSERT_TRUE(combined) << combined.error().text();
  ASSERT_EQ(combined->size(), 1u);
  EXPECT_EQ(pdf_page_sizes(combined->front()), expected);
  auto turned = run_image_job({inputs[2]}, dir / "out",
                              ImageOptions{.format = ImageFormat::Pdf, .rotate = 90}, {},
                              {});
  ASSERT_TRUE(turned) << turned.error().text();
  ASSERT_EQ(turned->size(), 1u);
  EXPECT_EQ(pdf_page_sizes(turned->front()), std::vector<std::string>{"108 x 144"});
}

}  // namespace velk::test
