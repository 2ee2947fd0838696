// The slides package: its size rule and its parts.
#include <gtest/gtest.h>

#include <sstream>

#include "engines/pdf/convert/pptx_writer.h"
#include "support/test_support.h"

namespace velk {
namespace {
namespace fs = std::filesystem;

TEST(SlideHeight, FollowsTheFirstPictureWithinOneAnd56Inches) {
  const std::vector<std::tuple<uint32_t, uint32_t, uint64_t>> cases = {
      {1000, 750, 6858000},   {1240, 1754, 12934335}, {1754, 1240, 6464401},
      {10000, 100, 914400},   {100, 10000, 51206400}, {0, 1, 9144000},
      {0, 0, 9144000},
  };
  for (const auto& [w, h, cy] : cases) EXPECT_EQ(slide_height_emu(w, h), cy) << w << "x" << h;
}

// Each picture keeps its proportions, as large as the slide holds, centred:
// taller pictures fill the height, wider ones the width.
TEST(SlidePicturePlace, KeepsProportionsAsLargeAsFitsCentred) {
  const uint64_t a4 = 12'934'335;  // the height of a slide made for an A4 page
  const std::vector<std::tuple<uint32_t, uint32_t, uint64_t, SlidePlace>> cases = {
      {1240, 1754, a4, {0, 0, 9'144'000, a4}},                      // the first page itself
      {1754, 1240, a4, {0, 3'234'967, 9'144'000, 6'464'401}},       // A4 landscape: as wide as the slide
      {1275, 1650, a4, {0, 550'461, 9'144'000, 11'833'412}},        // Letter: a little wider than A4
      {874, 1240, a4, {13'690, 0, 9'116'620, a4}},                  // A5 in pixels: a hair narrower
      {100, 1000, 6'858'000, {4'229'100, 0, 685'800, 6'858'000}},   // a tall strip on a 4:3 slide
      {0, 0, 6'858'000, {1'143'000, 0, 6'858'000, 6'858'000}},      // no pixels counts as 1 x 1
  };
  for (const auto& [w, h, cy, at] : cases) {
    const SlidePlace got = slide_picture_place(w, h, kSlideWidthEmu, cy);
    EXPECT_EQ(got, at) << w << "x" << h << ": " << got.x << " " << got.y << " " << got.cx << " " << got.cy;
  }
}

TEST(WritePptx, WritesOneSlidePerPictureWithPicturesStored) {
  test::TempDir dir;
  std::vector<SlidePicture> pictures;
  for (int i = 1; i <= 3; ++i) pictures.push_back({"\xFF\xD8jpeg" + std::to_string(i), 1240, 1754});
  pictures[1].width = 1754;  // a landscape page: as wide as the slide, centred on its height
  pictures[1].height = 1240;
  const fs::path path = dir / "s.pptx";
  ASSERT_TRUE(write_pptx(pictures, path).ok());
  auto entry = [&](const std::string& name) {
    return test::run_shell("unzip -p " + test::shell_quote(path.string()) + " " + test::shell_quote(name)).out;
  };
  const std::string pres = entry("ppt/presentation.xml");
  EXPECT_NE(pres.find("<p:sldIdLst><p:sldId id=\"256\" r:id=\"rId2\"/><p:sldId id=\"257\" r:id=\"rId3\"/>"
                      "<p:sldId id=\"258\" r:id=\"rId4\"/></p:sldIdLst><p:sldSz cx=\"9144000\" cy=\"12934335\"/>"),
            std::string::npos)
      << pres;
  EXPECT_EQ(pres.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><p:presentation ", 0), 0u);
  EXPECT_NE(entry("ppt/_rels/presentation.xml.rels")
                .find("<Relationship Id=\"rId5\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                      "relationships/theme\" Target=\"theme/theme1.xml\"/></Relationships>"),
            std::string::npos);
  EXPECT_NE(entry("ppt/slides/slide2.xml").find("name=\"Page 2\""), std::string::npos);
  EXPECT_NE(entry("ppt/slides/slide1.xml").find("<a:off x=\"0\" y=\"0\"/><a:ext cx=\"9144000\" cy=\"12934335\"/>"),
            std::string::npos);
  EXPECT_NE(entry("ppt/slides/slide2.xml").find("<a:off x=\"0\" y=\"3234967\"/><a:ext cx=\"9144000\" cy=\"6464401\"/>"),
            std::string::npos);
  EXPECT_NE(entry("ppt/slides/_rels/slide3.xml.rels").find("Target=\"../media/image3.jpeg\""), std::string::npos);
  EXPECT_NE(entry("ppt/theme/theme1.xml").find("<a:accent5><a:srgbClr val=\"7C3AED\"/></a:accent5>"),
            std::string::npos);
  EXPECT_EQ(entry("ppt/media/image2.jpeg"), "\xFF\xD8jpeg2");
  // Entry order and methods: the XML parts deflated, the pictures stored.
  auto listing = test::run_shell("zipinfo " + test::shell_quote(path.string()) + " | awk 'NF == 9 && $5 ~ /^[bt][x-]$/ {print $6, $9}'").out;
  std::istringstream in(listing);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  ASSERT_EQ(lines.size(), 9u + 3 * 3);
  EXPECT_EQ(lines.front(), "defN [Content_Types].xml");
  EXPECT_EQ(lines[9], "defN ppt/slides/slide1.xml");
  EXPECT_EQ(lines[11], "stor ppt/media/image1.jpeg");
  EXPECT_EQ(lines.back(), "stor ppt/media/image3.jpeg");
}

TEST(WritePptx, RefusesNoPicturesAndAnUnwritableFile) {
  test::TempDir dir;
  auto none = write_pptx({}, dir / "none.pptx");
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().text(), "the PDF has no pages");
  EXPECT_TRUE(test::list_dir(dir.path()).empty());
  auto unwritable = write_pptx({{"x", 1, 1}}, dir / "missing" / "s.pptx");
  ASSERT_FALSE(unwritable.ok());
  EXPECT_TRUE(unwritable.error().is(AppError::Kind::Io));
}

}  // namespace
}  // namespace velk
