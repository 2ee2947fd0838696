// The decoder's other formats and the layouts it keeps: GIF, TIFF with its
// orientation, ICO, CMYK JPEG, 16-bit and grey + alpha PNG.
#include <gtest/gtest.h>

#include "engines/image/image_fixtures.h"
#include "engines/picture/image_decode.h"

namespace velk::test {

TEST(PictureDecodeFull, ReadsTheOtherFormatsAndKeepsLayouts) {
  TempDir dir;
  struct Case {
    std::string make;
    std::string name;
    uint32_t width, height, channels, depth;
    std::vector<uint8_t> top_left;  // 8-bit samples (or the high bytes of 16-bit ones)
  };
  const std::vector<Case> cases = {
      {"-size 3x2 xc:'#ff0000' -fill '#0000ff' -draw 'point 2,1' GIF:OUT", "a.gif", 3, 2, 3, 8, {255, 0, 0}},
      {"-size 3x2 xc:none -fill '#00ff00' -draw 'point 0,0' GIF:OUT", "t.gif", 3, 2, 4, 8, {0, 255, 0, 255}},
      {"-size 4x2 xc:'#ff0000' -fill '#0000ff' -draw 'point 0,0' -alpha off -orient RightTop TIFF:OUT", "o.tiff", 2, 4, 3, 16,
       {255, 0, 0}},  // orientation 6 applied once: the blue corner moves to the top right
      {"-size 3x2 xc:'rgba(0,0,255,0.5)' TIFF:OUT", "a.tif", 3, 2, 4, 16, {0, 0, 255, 128}},
      // 16-bit CMYK, which libtiff's RGBA reader refuses: in strips and in tiles that overhang the picture.
      {"-size 3x2 xc:'#ff0000' -depth 16 -colorspace CMYK TIFF:OUT", "cmyk16.tif", 3, 2, 3, 8, {255, 0, 0}},
      {"-size 20x18 xc:'#0000ff' -depth 16 -colorspace CMYK -define tiff:tile-geometry=16x16 TIFF:OUT", "tiles.tif",
       20, 18, 3, 8, {0, 0, 255}},
      // 16-bit TIFF keeps its depth, grey or colour, straight alpha, in strips or tiles.
      {"-size 3x2 xc:'#ff8000' -depth 16 -alpha off TIFF:OUT", "deep.tif", 3, 2, 3, 16, {255, 128, 0}},
      {"-size 3x2 xc:'#808080' -depth 16 -type Grayscale -alpha off TIFF:OUT", "grey16.tif", 3, 2, 1, 16, {128}},
      {"-size 3x2 xc:'rgba(0,0,255,0.5)' -depth 16 -define tiff:alpha=unassociated TIFF:OUT", "alpha16.tif", 3, 2, 4,
       16, {0, 0, 255, 128}},
      {"-size 20x18 xc:'#00ff00' -depth 16 -alpha off -define tiff:tile-geometry=16x16 TIFF:OUT", "tiles16.tif", 20,
       18, 3, 16, {0, 255, 0}},
      {"-size 8x8 xc:red \\( -size 16x16 xc:'#0000ff' \\) ICO:OUT", "two.ico", 16, 16, 4, 8, {0, 0, 255, 255}},
      {"-size 3x2 xc:'#ff0000' -colorspace CMYK -quality 100 JPEG:OUT", "cmyk.jpg", 3, 2, 3, 8, {255, 0, 0}},
      {"-size 3x2 xc:'#ff0000' -depth 16 PNG48:OUT", "deep.png", 3, 2, 3, 16, {255, 0, 0}},
      {"-size 3x2 xc:'rgba(128,128,128,0.5)' -type GrayscaleAlpha PNG:OUT", "ga.png", 3, 2, 2, 8, {128, 128}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    magick(c.make, dir / c.name);
    const std::string bytes = read_file(dir / c.name);
    auto d = decode_picture_full(bytes, dir / c.name, true);
    ASSERT_TRUE(d) << d.error().text();
    const Picture& p = d->picture;
    EXPECT_EQ(p.width, c.width);
    EXPECT_EQ(p.height, c.height);
    EXPECT_EQ(p.channels, c.channels);
    EXPECT_EQ(p.bit_depth, c.depth);
    ASSERT_EQ(p.pixels.size(), p.row_bytes() * p.height);
    for (size_t k = 0; k < c.top_left.size(); ++k) {
      const int v = p.bit_depth == 16 ? p.samples16()[k] >> 8 : p.pixels[k];
      EXPECT_NEAR(v, c.top_left[k], 3) << "sample " << k;
    }
    // The 8-bit decoder always gives 1, 3 or 4 channels of 8 bits.
    auto eight = decode_picture(bytes, dir / c.name);
    ASSERT_TRUE(eight);
    EXPECT_EQ(eight->bit_depth, 8u);
    EXPECT_NE(eight->channels, 2u);
  }
  // The orientation TIFF's blue corner, after turning, sits at the top right.
  auto turned = decode_picture_full(read_file(dir / "o.tiff"), dir / "o.tiff", true);
  ASSERT_TRUE(turned);
  ASSERT_EQ(turned->picture.bit_depth, 16u);
  EXPECT_NEAR(turned->picture.samples16()[(1) * 3 + 2] >> 8, 255, 3);

  // Damaged or oversized files of these formats fail plainly.
  for (const std::string& bad : {std::string("GIF89a\x10\0\x10\0", 10), std::string("II*\0\x08\0\0\0\xff\xff", 10),
                                 std::string("\0\0\1\0\1\0\0\0\0\0\1\0\x20\0\xff\xff\xff\x0f\x16\0\0\0", 22)}) {
    auto r = decode_picture(bad, "x");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text().rfind("Unsupported or damaged file: ", 0), 0u) << r.error().text();
  }
}

}  // namespace velk::test
