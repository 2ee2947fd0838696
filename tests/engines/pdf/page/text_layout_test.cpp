// Lines of a page in reading order: columns one after the other, whatever
// their lines' heights, between the lines that run across them.
#include <gtest/gtest.h>

#include "engines/pdf/page/text_layout.h"

namespace velk {
namespace {

// Characters of one line with their bottom at `bottom`, 10 points high and
// 6 wide each, from `left`.
void add_line(std::vector<PositionedChar>& out, float left, float bottom, const std::u32string& text) {
  float x = left;
  for (char32_t c : text) {
    out.push_back({c, x, x + 6, bottom, bottom + 10});
    x += 6;
  }
}
void add_line(std::vector<PositionedChar>& out, float left, float bottom, const std::string& text) {
  add_line(out, left, bottom, std::u32string(text.begin(), text.end()));
}

TEST(ReadingOrderLines, ReadsColumnsOneAfterTheOtherBetweenLinesAcross) {
  // The right column's lines sit 7 points below the left one's, so each
  // is a line of its own; they are drawn right column first.
  std::vector<PositionedChar> chars;
  for (int i = 0; i < 3; ++i) add_line(chars, 150, 773 - 14.0f * float(i), "right " + std::to_string(i) + " words here");
  for (int i = 0; i < 3; ++i) add_line(chars, 0, 780 - 14.0f * float(i), "left " + std::to_string(i) + " words here");
  add_line(chars, 0, 800, "A heading across the whole page");
  add_line(chars, 0, 700, "A footer across the whole page");
  EXPECT_EQ(reading_order_lines(chars),
            (std::vector<std::string>{"A heading across the whole page", "left 0 words here", "left 1 words here",
                                      "left 2 words here", "right 0 words here", "right 1 words here",
                                      "right 2 words here", "A footer across the whole page"}));
}

// Justified columns whose lines are not level: each right-hand line sits
// 4.8 points below its neighbour on the left, and one letter of it, in
// another font, half a point lower still, nearer the next line down.
TEST(ReadingOrderLines, KeepsWordsWholeWhenTheColumnsAreNotLevel) {
  std::vector<PositionedChar> chars;
  for (int i = 0; i < 3; ++i) {
    add_line(chars, 0, 780 - 14.0f * float(i), "left " + std::to_string(i) + " words here");
    const size_t first = chars.size();
    add_line(chars, 150, 775.2f - 14.0f * float(i), "Source " + std::to_string(i) + " of words");
    chars[first + 2].bottom -= 0.5f;  // the u
    chars[first + 2].top -= 0.5f;
  }
  EXPECT_EQ(reading_order_lines(chars),
            (std::vector<std::string>{"left 0 words here", "left 1 words here", "left 2 words here",
                                      "Source 0 of words", "Source 1 of words", "Source 2 of words"}));
}

// A block across the page below two columns, whose lines each leave a gap
// of two spaces where the columns' gutter is, ends the columns: its lines
// reach into the gutter from both sides. A column line reaching into it
// from one side (a ragged edge) does not.
TEST(ReadingOrderLines, ABlockAcrossTheGutterEndsTheColumns) {
  const auto columns = [](std::vector<PositionedChar>& chars, int lines) {
    for (int i = 0; i < lines; ++i) {
      add_line(chars, 0, 780 - 14.0f * float(i), "left " + std::to_string(i) + " words here");
      add_line(chars, 150, 780 - 14.0f * float(i), "right " + std::to_string(i) + " words here");
    }
  };
  const std::vector<std::string> read_columns{"left 0 words here",  "left 1 words here",  "left 2 words here",
                                              "right 0 words here", "right 1 words here", "right 2 words here"};
  std::vector<PositionedChar> block;
  columns(block, 3);
  add_line(block, 0, 730, "This block runs in");
  add_line(block, 118, 730, "full width below");
  add_line(block, 0, 716, "the columns above,");
  add_line(block, 120, 716, "its spaces level");
  add_line(block, 0, 702, "and a gap stays at");
  add_line(block, 118, 702, "the gutter there");
  auto want = read_columns;
  want.insert(want.end(), {"This block runs in full width below", "the columns above, its spaces level",
                           "and a gap stays at the gutter there"});
  EXPECT_EQ(reading_order_lines(block), want);

  std::vector<PositionedChar> ragged;
  columns(ragged, 3);
  add_line(ragged, 0, 738, "left 3 runs longer");
  add_line(ragged, 150, 738, "right 3");
  add_line(ragged, 0, 724, "left 4 is longer too");
  add_line(ragged, 150, 724, "right 4");
  want = {"left 0 words here", "left 1 words here", "left 2 words here", "left 3 runs longer", "left 4 is longer too",
          "right 0 words here", "right 1 words here", "right 2 words here", "right 3", "right 4"};
  EXPECT_EQ(reading_order_lines(ragged), want);
}

TEST(ReadingOrderLines, ReadsRightToLeftWordsInTheirOrder) {
  // Placed on the page left to right as they are shown.
  std::vector<PositionedChar> chars;
  add_line(chars, 0, 100, U"Total \u05DD\u05D5\u05DC\u05E9 2024");             // Total shalom 2024
  add_line(chars, 0, 80, U"\u05DD\u05DC\u05D5\u05E2 \u05DD\u05D5\u05DC\u05E9");  // olam shalom
  add_line(chars, 0, 60, U"2020-\u05D1\u05BC");                                // b with a point, -2020
  EXPECT_EQ(reading_order_lines(chars),
            (std::vector<std::string>{"Total \u05E9\u05DC\u05D5\u05DD 2024",
                                      "\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD",
                                      "\u05D1\u05BC-2020"}));
}

// A gap drawn without a space character parts words once it is a tenth of
// the letters' height or more (a narrow justified space); letters drawn
// closer (kerned) stay one word.
TEST(ReadingOrderLines, PartsWordsAtGapsDrawnWithoutASpace) {
  std::vector<PositionedChar> chars;
  add_line(chars, 0, 100, "of");
  add_line(chars, 13.2f, 100, "the");
  add_line(chars, 0, 80, "ye");
  add_line(chars, 12.5f, 80, "ar");
  EXPECT_EQ(reading_order_lines(chars), (std::vector<std::string>{"of the", "year"}));
}

TEST(ReadingOrderText, TakesEachDirectionMostCharactersFirst) {
  ShownChars shown;
  add_line(shown[3], 0, 100, "up");
  add_line(shown[0], 0, 100, "upright words");
  EXPECT_EQ(reading_order_text(shown), "upright words\nup");
  EXPECT_EQ(reading_order_text({}), "");
}

}  // namespace
}  // namespace velk
