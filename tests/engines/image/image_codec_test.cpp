// JPEG and PNG encoding, the Lanczos-3 resampler and publishing outputs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "engines/image/image_decode.h"
#include "engines/image/image_encode.h"
#include "engines/image/image_resample.h"
#include "engines/image/save_output_file.h"
#include "support/test_support.h"

namespace velk::test {

namespace {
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
    auto bytes = c.png ? encode_png(c.pic) : encode_jpeg(c.pic, 90);
    ASSERT_TRUE(bytes) << bytes.error().text();
    write_file(dir / "x", *bytes);
    const auto info = run_shell("file -b " + shell_quote((dir / "x").string())).out;
    EXPECT_NE(info.find(c.expect), std::string::npos) << info;
  }
  auto empty_jpeg = encode_jpeg(solid(0, 10, {1, 2, 3}), 90);
  ASSERT_FALSE(empty_jpeg);
  EXPECT_EQ(empty_jpeg.error().text().rfind("JPEG encoding failed: ", 0), 0u);
  auto empty_png = encode_png(solid(0, 10, {1, 2, 3}));
  ASSERT_FALSE(empty_png);
  EXPECT_EQ(empty_png.error().text().rfind("PNG encoding failed: ", 0), 0u);
  auto huge = encode_jpeg(solid(70000, 1, {0}), 90);
  ASSERT_FALSE(huge);
  EXPECT_NE(huge.error().text().find("65500"), std::string::npos) << huge.error().text();
}

TEST(ImageResample, KeepsFlatColourAndDoesNotBleedTransparentPixels) {
  // A flat picture stays flat at every size, up or down.
  for (auto [w, h] : std::vector<std::pair<uint32_t, uint32_t>>{{7, 3}, {1, 1}, {300, 120}}) {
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
      rgba.pixels.insert(rgba.pixels.end(), {uint8_t(left ? 255 : 0), uint8_t(left ? 0 : 255), 0, uint8_t(left ? 255 : 0)});
    }
  auto half = resize_lanczos3(rgba, 13, 5);
  for (size_t i = 0; i < half.pixels.size(); i += 4)
    if (half.pixels[i + 3] > 0) EXPECT_LE(half.pixels[i + 1], 2) << "pixel " << i / 4;
  // A dark line on white keeps its place and darkness when halved.
  Picture line = solid(20, 1, {255});
  line.pixels[10] = line.pixels[11] = 0;
  auto small = resize_lanczos3(line, 10, 1);
  EXPECT_LT(small.pixels[5], 60);
  EXPECT_GT(small.pixels[0], 240);
}

TEST(ImageDecode, ScalesWhileDecodingAndRefusesDamagedPictures) {
  struct Case {
    uint32_t channels, min_width, want_width, want_height;
  };
  for (const auto& c : std::vector<Case>{{3, 0, 1600, 1200},      // whole
                                         {3, 500, 800, 600},       // 1/4 would be 400 < 500
                                         {3, 200, 200, 150},       // 1/8
                                         {1, 700, 800, 600}}) {    // gray stays gray
    Picture pic{1600, 1200, c.channels, std::vector<uint8_t>(size_t(1600) * 1200 * c.channels, 0)};
    for (size_t i = 0; i < pic.pixels.size(); ++i) pic.pixels[i] = uint8_t(i / 4800);
    auto jpeg = encode_jpeg(pic, 90);
    ASSERT_TRUE(jpeg);
    uint32_t w = 0, h = 0;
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
      EXPECT_FALSE(decode_jpeg("not a picture"));
    }
  }
}

TEST(SaveOutputFile, PublishesUnderFreeNamesAndLeavesNothingWhenCancelledOrFailing) {
  TempDir dir;
  auto first = save_output_file(dir.path(), "x", "png", "one", {});
  auto second = save_output_file(dir.path(), "x", "png", "two", [] { return false; });
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, dir / "x.png");
  EXPECT_EQ(*second, dir / "x (1).png");
  EXPECT_EQ(read_file(*second), "two");

  auto cancelled = save_output_file(dir.path(), "y", "png", "three", [] { return true; });
  ASSERT_FALSE(cancelled);
  EXPECT_TRUE(cancelled.error().is(AppError::Kind::Cancelled));

  auto missing = save_output_file(dir / "no-such-folder", "z", "png", "four", {});
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is(AppError::Kind::Io));
  EXPECT_NE(missing.error().text().find("No such file or directory"), std::string::npos);
  EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"x (1).png", "x.png"}));
}

}  // namespace velk::test
