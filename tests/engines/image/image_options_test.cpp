// Decoding and checking the options of an image job.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "engines/image/image_options.h"

namespace velk::test {

namespace {
using json = velk::Json;

// The error text of a parse, or "" when it passes.
std::string parse_error(const std::string& text) {
  // Success is tested through the result's bool conversion; mapping it to "" lets the case table
  // below use an empty expectation for inputs that must pass.
  auto r = parse_image_options(json::parse(text));
  return r ? "" : r.error().text();
}
}  // namespace

TEST(ImageOptions, DefaultsFillTheRecord) {
  // The unknown key "foo" does not fail the parse, and with only "format" given every other field
  // takes its default.
  auto o = parse_image_options(json::parse(R"({"format":"webp","foo":1})"));
  ASSERT_TRUE(o) << o.error().text();
  EXPECT_EQ(o->format, ImageFormat::Webp);
  EXPECT_EQ(o->quality, 85);
  EXPECT_TRUE(std::holds_alternative<resize::None>(o->resize));
  EXPECT_EQ(o->background, "#ffffff");
  EXPECT_EQ(o->pdf_mode, PdfMode::PerImage);
  EXPECT_TRUE(o->auto_orient);
  // These boolean switches are all off by default, while auto_orient above is on.
  EXPECT_FALSE(o->keep_metadata || o->flip_h || o->flip_v || o->blur_faces || o->remove_background);
  // The optional sections stay empty unless the JSON gives them.
  EXPECT_FALSE(o->watermark || o->rename || o->crop || o->upscale);
  EXPECT_EQ(o->rotate, 0);

  // A text watermark given only its kind and text is filled in with size 4, opacity 0.6, the
  // bottom-right corner and white.
  auto t = parse_image_options(json::parse(R"({"format":"jpg","watermark":{"kind":"text","text":"A"}})"));
  ASSERT_TRUE(t) << t.error().text();
  const auto& text = std::get<watermark::Text>(*t->watermark);
  EXPECT_EQ(text.size, 4.f);
  EXPECT_EQ(text.opacity, 0.6f);
  EXPECT_EQ(text.position, WatermarkPosition::BottomRight);
  EXPECT_EQ(text.color, "#ffffff");
  // An image watermark's default size is 20, not the 4 of a text watermark.
  auto i = parse_image_options(json::parse(R"({"format":"jpg","watermark":{"kind":"image","path":"/x.png"}})"));
  ASSERT_TRUE(i) << i.error().text();
  EXPECT_EQ(std::get<watermark::Image>(*i->watermark).size, 20.f);

  // Whole-number forms of "fit" and "position" inside the tagged records.
  auto n = parse_image_options(json::parse(
      R"({"format":"png","resize":{"mode":"exact","width":5,"height":6,"fit":2},
          "watermark":{"kind":"text","text":"A","position":4}})"));
  // The numbers are indexes into the enum order: fit 2 decodes to Cover and position 4 to Center;
  // the case table shows that fit only accepts 0, 1 or 2.
  ASSERT_TRUE(n) << n.error().text();
  EXPECT_EQ(std::get<resize::Exact>(n->resize).fit, Fit::Cover);
  EXPECT_EQ(std::get<watermark::Text>(*n->watermark).position, WatermarkPosition::Center);
  // The PDF toolkit's fixed object.
  auto pdf = parse_image_options(json::parse(R"({"format":"pdf","pdfMode":"combined","quality":90})"));
  ASSERT_TRUE(pdf);
  EXPECT_EQ(pdf->pdf_mode, PdfMode::Combined);
}

TEST(ImageOptions, DecodingAndCheckMessages) {
  // A space on each side of these 199 letters makes 201 characters, so the spaces count toward the
  // 200 limit. Text of spaces alone counts as empty.
  const std::string w199(199, 'w');
  // Each "é" is two bytes, so this text is 300 bytes but 200 characters, and it is accepted: the
  // limit counts characters.
  const std::string multi = std::string(100, 'a') + [] {
    std::string s;
    for (int i = 0; i < 100; ++i) s += "\xc3\xa9";  // é, two bytes each
    return s;
  }();
  // Type and range errors come from decoding before any range check, so quality 256 fails as not a
  // u8 rather than as out of 1-100. The bounds 1 and 1000 for percent, 100 for quality and 20000
  // for a side are inclusive. A crop may overhang the picture by 0.001 (0.5 + 0.501) but not by
  // 0.1. With both a bad rotation and a bad crop, the rotation's message is the one reported.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({})", "Invalid options: missing field `format`"},
      {R"({"format":"jpeg"})",
       "Invalid options: unknown variant `jpeg`, expected one of `jpg`, `png`, `webp`, `avif`, `bmp`, `tiff`, `ico`, "
       "`pdf`"},
      {R"({"format":"jpg","quality":85.0})", "Invalid options: invalid type: floating point `85.0`, expected u8"},
      {R"({"format":"jpg","quality":256})", "Invalid options: invalid value: integer `256`, expected u8"},
      {R"({"format":"jpg","quality":0})", "Invalid options: quality must be 1-100"},
      {R"({"format":"jpg","quality":100})", ""},
      {R"({"format":"jpg","resize":{"mode":"percent","percent":1}})", ""},
      {R"({"format":"jpg","resize":{"mode":"percent","percent":1000}})", ""},
      {R"({"format":"jpg","resize":{"mode":"percent","percent":0.5}})", "Invalid options: percent must be 1-1000"},
      {R"({"format":"jpg","resize":{"mode":"percent","percent":1000.5}})", "Invalid options: percent must be 1-1000"},
      {R"({"format":"jpg","resize":{"mode":"max","width":20000}})", ""},
      {R"({"format":"jpg","resize":{"mode":"max"}})", "Invalid options: max size needs a width or a height"},
      {R"({"format":"jpg","resize":{"mode":"max","width":0}})", "Invalid options: size out of range"},
      {R"({"format":"jpg","resize":{"mode":"exact","width":20001,"height":5,"fit":"cover"}})",
       "Invalid options: size out of range"},
      {R"({"format":"jpg","resize":{"mode":"exact","width":100,"height":100}})",
       "Invalid options: missing field `fit`"},
      {R"({"format":"jpg","resize":{"mode":"exact","width":1,"height":1,"fit":3}})",
       "Invalid options: invalid value: integer `3`, expected variant index 0 <= i < 3"},
      {R"({"format":"jpg","resize":null})", "Invalid options: invalid type: null, expected internally tagged enum Resize"},
      {R"({"format":"jpg","background":null})", "Invalid options: invalid type: null, expected a string"},
      {R"({"format":"jpg","upscale":3})", "Invalid options: upscale by 2 or 4"},
      {R"({"format":"jpg","upscale":null,"crop":null,"rename":null,"watermark":null})", ""},
      {R"({"format":"jpg","rotate":360})", "Invalid options: rotate by 90, 180 or 270 degrees"},
      {R"({"format":"jpg","rotate":45,"crop":{"x":0,"y":0,"w":0.005,"h":1}})",
       "Invalid options: rotate by 90, 180 or 270 degrees"},
      {R"({"format":"jpg","crop":{"x":0.5,"y":0,"w":0.501,"h":1}})", ""},
      {R"({"format":"jpg","crop":{"x":0.5,"y":0,"w":0.6,"h":1}})", "Invalid options: the crop area is outside the picture"},
      {R"({"format":"jpg","crop":{"x":0,"y":0,"w":0.005,"h":1}})", "Invalid options: the crop area is outside the picture"},
      {R"({"format":"jpg","crop":{"x":-0.1,"y":0,"w":0.5,"h":1}})", "Invalid options: the crop area is outside the picture"},
      {R"({"format":"jpg","background":"#FFaa00"})", ""},
      {R"({"format":"jpg","background":"ffaa00"})", ""},
      {R"({"format":"jpg","background":"#ffaa0"})", R"(Invalid options: bad color "#ffaa0")"},
      {R"({"format":"jpg","background":"#ggaa00"})", R"(Invalid options: bad color "#ggaa00")"},
      {R"({"format":"jpg","watermark":{"kind":"text","text":"   "}})",
       "Invalid options: watermark text must be 1-200 characters"},
      {R"({"format":"jpg","watermark":{"kind":"text","text":" )" + w199 + R"( "}})",
       "Invalid options: watermark text must be 1-200 characters"},
      {R"({"format":"jpg","watermark":{"kind":"text","text":")" + multi + R"("}})", ""},
      {R"({"format":"jpg","watermark":{"kind":"text","text":"A","color":"red"}})", R"(Invalid options: bad color "red")"},
      {R"({"format":"jpg","watermark":{"kind":"text","text":"A","opacity":0.05,"size":0.5}})", ""},
      {R"({"format":"jpg","watermark":{"kind":"text","text":"A","opacity":0.04}})",
       "Invalid options: watermark opacity must be 5-100%"},
      {R"({"format":"jpg","watermark":{"kind":"image","path":"x","size":100.5}})",
       "Invalid options: watermark size must be 0.5-100%"},
      {R"({"format":"jpg","watermark":{"kind":"image"}})", "Invalid options: missing field `path`"},
      {R"({"format":"jpg","rename":"{name}"})", ""},
      {R"({"format":"jpg","rename":"  "})", "Invalid options: the name pattern must be 1-120 characters"},
      {R"({"format":"jpg","rename":")" + std::string(121, 'r') + R"("})",
       "Invalid options: the name pattern must be 1-120 characters"},
  };
  // Streaming the input into the message names the failing case in the output.
  for (const auto& [input, expected] : cases) EXPECT_EQ(parse_error(input), expected) << input;
}

}  // namespace velk::test
