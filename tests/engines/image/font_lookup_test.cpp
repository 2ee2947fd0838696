// The font lookup: exact families in the order asked, the regular face, the
// characters installed fonts cover, and the configuration FONTCONFIG_FILE
// names.
#include <gtest/gtest.h>

#include <filesystem>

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

// The fewest TrueType faces for a text's characters: the face that shows
// most of those missing first, regular faces before other styles, and a
// script whose only face is bold still has it.
TEST(FontLookup, FindsFewTrueTypeFacesCoveringAText) {
  if (!std::filesystem::exists(kFonts / "droid" / "DroidSansFallbackFull.ttf"))
    GTEST_SKIP() << "Droid Sans Fallback is not installed (tools/deps/apt-packages.txt installs it)";
  const auto names = [](const std::vector<FontFile>& fonts) {
    std::vector<std::string> out;
    for (const auto& f : fonts) out.push_back(f.path.filename().string());
    return out;
  };
  {
    FontconfigScope scope({kFonts / "dejavu", kFonts / "droid"});
    EXPECT_EQ(names(truetype_fonts_covering(U"Καλημέρα Дом بيت 東京")),
              (std::vector<std::string>{"DejaVuSans.ttf", "DroidSansFallbackFull.ttf"}));
    EXPECT_EQ(names(truetype_fonts_covering(U"東京")), (std::vector<std::string>{"DroidSansFallbackFull.ttf"}));
    EXPECT_TRUE(truetype_fonts_covering(U"\u0378").empty());  // unassigned: no font has it
  }
  TempDir bold_only;
  std::filesystem::copy_file(kFonts / "dejavu" / "DejaVuSans-Bold.ttf", bold_only.path() / "DejaVuSans-Bold.ttf");
  FontconfigScope bold({bold_only.path()});
  EXPECT_EQ(names(truetype_fonts_covering(U"Καλημέρα")), (std::vector<std::string>{"DejaVuSans-Bold.ttf"}));
}

}  // namespace velk::test
