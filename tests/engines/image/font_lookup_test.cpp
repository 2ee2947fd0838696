// The font lookup: exact families in the order asked, the regular face, the
// characters installed fonts cover, and the configuration FONTCONFIG_FILE
// names.
#include <gtest/gtest.h>

#include "engines/picture/font_lookup.h"
#include "support/test_support.h"

namespace velk::test {

namespace {
const std::filesystem::path kFonts = "/usr/share/fonts/truetype";
}

TEST(FontLookup, ListsRegularFacesOfExactFamiliesInOrder) {
  FontconfigScope scope({kFonts / "dejavu", kFonts / "liberation2", kFonts / "freefont"});
  const std::string_view families[] = {"No Such Family", "Liberation Sans", "DejaVu", "FreeSerif", "DejaVu Sans"};
  const auto fonts = list_regular_fonts(families);
  ASSERT_EQ(fonts.size(), 3u);  // "DejaVu" is no family: nothing is substituted
  EXPECT_EQ(fonts[0].family, "Liberation Sans");
  EXPECT_EQ(fonts[0].path.filename(), "LiberationSans-Regular.ttf");
  EXPECT_EQ(fonts[1].path.filename(), "FreeSerif.ttf");
  EXPECT_EQ(fonts[2].path.filename(), "DejaVuSans.ttf");
}

TEST(FontLookup, SeesOnlyTheConfiguredFonts) {
  {
    FontconfigScope none({});
    const std::string_view families[] = {"DejaVu Sans"};
    EXPECT_TRUE(list_regular_fonts(families).empty());
    EXPECT_FALSE(installed_font_coverage().covers(U'A'));
  }
  FontconfigScope some({kFonts / "dejavu", kFonts / "abyssinica"});
  const auto coverage = installed_font_coverage();
  EXPECT_TRUE(coverage.covers(U'A'));
  EXPECT_TRUE(coverage.covers(U'ሰ'));
  EXPECT_FALSE(coverage.covers(U'漢'));
}

}  // namespace velk::test
