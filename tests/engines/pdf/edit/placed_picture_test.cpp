// Pictures the PDF tool lays on pages (a signature, a filled-in picture) are
// shown the way up their camera orientation says.
#include <gtest/gtest.h>

#include "engines/image/image_fixtures.h"
#include "engines/pdf/pdf_driver.h"
#include "engines/pdf/pdfium_fixtures.h"

namespace velk::test {
namespace fs = std::filesystem;

TEST(PlacedPicture, SidewaysPhotoStandsUprightAsSignatureAndFillPicture) {
  TempDir dir;
  const auto letter = ps_pdf(dir, "letter", 1, 612, 792, "");
  const fs::path photo = dir / "photo.jpg";
  write_file(photo, sideways_photo_jpeg());
  // Both put the picture's top left at (0.1, 0.1) of the page, half the page wide.
  const velk::Json box = {{"page", 1}, {"x", 0.1}, {"y", 0.1}, {"width", 0.5}};
  velk::Json signature = box;
  signature["image"] = photo.string();
  velk::Json picture = box;
  picture["path"] = photo.string();
  struct Case {
    std::string op;
    velk::Json spec;
  };
  const std::vector<Case> cases = {
      {"stamp", {{"signature", signature}}},
      {"fill", {{"images", velk::Json::array({picture})}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.op);
    TempDir out;
    auto options = parse_pdf_options({{"op", c.op}, {"spec", c.spec}});
    ASSERT_TRUE(options) << options.error().text();
    auto r = run_pdf_operation({letter}, out.path(), *options, {}, {});
    ASSERT_TRUE(r) << r.error().text();
    // 306 points wide, so 204 high as a landscape (459 as a portrait).
    const auto page = render_with_poppler(dir, r->front(), 1, 72);
    const double left = 61.2, top = 79.2, w = 306, h = 204;
    for (size_t q = 0; q < 4; ++q) {
      const auto got = page.at_point(left + w * (q % 2 ? 0.75 : 0.25), top + h * (q < 2 ? 0.25 : 0.75), 72);
      EXPECT_TRUE(near_colour(got, kQuarters[q], 24))
          << "quarter " << q << ": " << got[0] << "," << got[1] << "," << got[2];
    }
    const auto below = page.at_point(left + w / 2, top + h + 40, 72);
    EXPECT_TRUE(near_colour(below, std::array<int, 3>{255, 255, 255}, 2));
  }
}

}  // namespace velk::test
