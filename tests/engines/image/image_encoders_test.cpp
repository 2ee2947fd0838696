// The output encoders, read back by ImageMagick: size, layout and alpha.
#include <gtest/gtest.h>

#include "engines/image/image_fixtures.h"
#include "engines/picture/exif_block.h"
#include "engines/picture/heif_decode.h"
#include "engines/picture/image_encode.h"
#include "engines/picture/picture_convert.h"
#include "support/test_support.h"

namespace velk::test {

namespace {
Picture filled(uint32_t w, uint32_t h, std::vector<uint8_t> px, uint32_t depth = 8) {
  Picture p;
  p.width = w, p.height = h, p.channels = uint32_t(px.size()) / (depth / 8), p.bit_depth = depth;
  for (size_t i = 0; i < size_t(w) * h; ++i) p.pixels.insert(p.pixels.end(), px.begin(), px.end());
  return p;
}
std::string identify(const std::filesystem::path& file, const std::string& format) {
  return run_shell("identify -format " + shell_quote(format) + " " + shell_quote(file.string()) + "[0] 2>&1").out;
}
}  // namespace

TEST(ImageEncoders, EveryFormatReadsBackWithItsSizeAndAlpha) {
  TempDir dir;
  const Picture red = filled(6, 4, {255, 0, 0, 128});  // half-transparent red
  struct Case {
    const char* name;
    Result<std::string> bytes;
    std::string expect;  // identify "%w %h %A"
  };
  std::vector<Case> cases;
  cases.push_back({"x.webp", encode_webp(red, 90), "6 4 True"});
  cases.push_back({"x.tiff", encode_tiff(red), "6 4 True"});
  cases.push_back({"x.ico", encode_ico(red), "6 4 True"});
  cases.push_back({"x.png", encode_png(red, {true, {}}), "6 4 True"});
  cases.push_back({"x.bmp", encode_bmp(flatten_alpha(red, {255, 255, 255})), "6 4 False"});
  cases.push_back({"x.jpg", encode_jpeg(to_rgb8(red), 90), "6 4 False"});
  for (auto& c : cases) {
    ASSERT_TRUE(c.bytes) << c.name << ": " << c.bytes.error().text();
    write_file(dir / c.name, *c.bytes);
    EXPECT_EQ(identify(dir / c.name, "%w %h %A"), c.expect) << c.name;
  }
  // ImageMagick drops AVIF alpha: read it back through libheif.
  auto avif = encode_avif(red, 90);
  ASSERT_TRUE(avif) << avif.error().text();
  auto back = decode_heif(*avif, true, uint64_t(1) << 30);
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(back->channels, 4u);
  EXPECT_EQ(back->width, 6u);
  EXPECT_NEAR(back->pixels[3], 128, 3);
  EXPECT_NEAR(back->pixels[0], 255, 8);
  // The flattened BMP pixel: half-transparent red over white.
  EXPECT_EQ(run_shell("convert " + shell_quote((dir / "x.bmp").string()) + " -format '%[pixel:p{0,0}]' info:").out,
            "srgb(255,127,127)");
  // The PNG keeps the alpha value itself.
  EXPECT_EQ(run_shell("convert " + shell_quote((dir / "x.png").string()) + " -format '%[fx:int(p{0,0}.a*255+0.5)]' info:").out,
            "128");
}

TEST(ImageEncoders, SixteenBitPngExifAndEncoderLimits) {
  TempDir dir;
  auto grey16 = encode_png(filled(5, 3, {0x34, 0x12}, 16), {true, {}});
  ASSERT_TRUE(grey16);
  write_file(dir / "g.png", *grey16);
  EXPECT_EQ(identify(dir / "g.png", "%z %[channels]"), "16 gray");
  EXPECT_EQ(run_shell("convert " + shell_quote((dir / "g.png").string()) + " -format '%[fx:int(p{0,0}.r*65535+0.5)]' info:").out,
            std::to_string(0x1234));

  // EXIF travels as an APP1 segment in JPEG and an eXIf chunk in PNG.
  const std::string exif = exif_with_orientation(1);
  auto jpeg = encode_jpeg(filled(8, 8, {9, 9, 9}), 80, exif);
  ASSERT_TRUE(jpeg);
  EXPECT_NE(jpeg->find(std::string("Exif\0\0", 6) + exif), std::string::npos);
  auto png = encode_png(filled(8, 8, {9, 9, 9}), {true, exif});
  ASSERT_TRUE(png);
  EXPECT_NE(png->find("eXIf" + exif), std::string::npos);
  EXPECT_EQ(png->find("eXIf", png->find("eXIf") + 4), std::string::npos) << "one eXIf chunk only";
  auto avif = encode_avif(filled(8, 8, {9, 9, 9}), 50, exif);
  ASSERT_TRUE(avif) << avif.error().text();
  EXPECT_NE(avif->find(exif), std::string::npos);

  // An icon is at most 256 a side; a side of 256 is written as 0.
  auto big = encode_ico(filled(257, 1, {0, 0, 0, 255}));
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().text(), "ICO encoding failed: the width and height of an icon must be 1 to 256 pixels, not 257 x 1");
  auto full = encode_ico(filled(256, 2, {0, 0, 0, 255}));
  ASSERT_TRUE(full);
  EXPECT_EQ(uint8_t((*full)[6]), 0);
  EXPECT_EQ(uint8_t((*full)[7]), 2);
  EXPECT_FALSE(encode_webp(filled(20000, 1, {1, 2, 3}), 80));
}

TEST(ExifBlock, OrientationIsReadAndResetOnlyInsideTheBlock) {
  const std::string good = exif_with_orientation(6);
  EXPECT_EQ(exif_orientation(good), 6);
  auto upright = exif_upright(good);
  ASSERT_TRUE(upright);
  EXPECT_EQ(exif_orientation(*upright), 1);
  std::string big_endian("MM\0*\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01\0\x08\0\0\0\0\0\0", 26);
  EXPECT_EQ(exif_orientation(big_endian), 8);
  EXPECT_EQ(exif_orientation(*exif_upright(big_endian)), 1);

  // Damaged structures: nothing is read past the end and nothing is written.
  std::string past_end = good;
  past_end[4] = char(200);  // first directory beyond the block
  std::string too_many = good;
  too_many[8] = char(40);  // 40 entries in a block of one
  const std::string truncated = good.substr(0, 16);  // entry cut short
  std::string far_value = good;
  far_value[12] = 2;  // type ASCII, count 0x40000 at an offset past the end
  far_value[15] = 4;
  for (const std::string& bad : {past_end, too_many, truncated, far_value, std::string("II*\0", 4), std::string()}) {
    EXPECT_FALSE(exif_block_sound(bad));
    EXPECT_FALSE(exif_orientation(bad));
    EXPECT_FALSE(exif_upright(bad));
  }
}

}  // namespace velk::test
