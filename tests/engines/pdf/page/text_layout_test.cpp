// Lines of a page in reading order: columns one after the other, whatever
// their lines' heights, between the lines that run across them.
#include <gtest/gtest.h>

#include "engines/pdf/page/text_layout.h"
#include "engines/pdf/page/thai_chars.h"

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
  add_line(chars, 0, 100, U"Total 2024 \u05DD\u05D5\u05DC\u05E9");             // Total 2024 shalom
  add_line(chars, 0, 80, U"\u05DD\u05DC\u05D5\u05E2 \u05DD\u05D5\u05DC\u05E9");  // olam shalom
  add_line(chars, 0, 60, U"2020-\u05D1\u05BC");                                // b with a point, -2020
  EXPECT_EQ(reading_order_lines(chars),
            (std::vector<std::string>{"Total 2024 \u05E9\u05DC\u05D5\u05DD",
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

// A monospaced page, its spaces as wide as its letters and nearly as wide
// as they are high: where spaces line up down the lines, no column starts,
// whether the spaces are drawn or not.
TEST(ReadingOrderLines, ReadsAMonospacedPageLineByLine) {
  const std::vector<std::string> memo = {
      "The committee met on Monday to review the budget for the coming year and",
      "agreed that spending on repairs should rise by a tenth over the previous",
      "year. Several members asked for a report on the roof before the vote, and",
      "the chair promised one at the next meeting in the spring of that year."};
  for (bool spaces_drawn : {true, false}) {
    SCOPED_TRACE(spaces_drawn);
    std::vector<PositionedChar> chars;
    for (size_t i = 0; i < memo.size(); ++i) add_line(chars, 0, 700 - 12.0f * float(i), memo[i]);
    for (auto& c : chars) {
      c.top = c.bottom + 7;
      c.space = 6;
    }
    if (!spaces_drawn) std::erase_if(chars, [](const PositionedChar& c) { return c.ch == U' '; });
    EXPECT_EQ(reading_order_lines(chars), memo);
  }
}

// A combining mark belongs to the letter it sits on, whatever its box: a
// Thai tone mark drawn above the line, a Devanagari vowel sign shown before
// its letter, a Hebrew point below the line.
TEST(ReadingOrderLines, KeepsMarksOnTheirLetters) {
  std::vector<PositionedChar> chars;
  chars.push_back({U'\u0E19', 0, 6, 100, 110});     // NO NU
  chars.push_back({U'\u0E49', 3, 4, 112, 114});     // MAI THO, high above
  chars.push_back({U'\u0E43', 7, 12, 100, 111});
  chars.push_back({U'\u0915', 0, 6, 80, 90});       // KA
  chars.push_back({U'\u093F', -2, 1, 80, 91});      // VOWEL SIGN I, shown before it
  chars.push_back({U'\u0937', 7, 13, 80, 90});      // SSA
  chars.push_back({U'\u05E9', 0, 6, 60, 70});       // SHIN
  chars.push_back({U'\u05D1', 6, 12, 60, 70});      // BET
  chars.push_back({U'\u05B0', 5, 9, 56, 59});       // SHEVA, below it
  EXPECT_EQ(reading_order_lines(chars),
            (std::vector<std::string>{"\u0E19\u0E49\u0E43", "\u0915\u093F\u0937", "\u05D1\u05B0\u05E9"}));
}

// In a font whose boxes are no more than the ink, punctuation drawn on its
// own (after a kern, say) joins the line whose baseline it sits on.
TEST(ReadingOrderLines, KeepsTightPunctuationOnItsLine) {
  std::vector<PositionedChar> chars;
  chars.push_back({U'.', 48, 50, 100, 101.5f});  // drawn first, a dot on the baseline
  add_line(chars, 0, 100, "It ended");
  chars.push_back({U',', 48, 50, 79, 81.5f});
  add_line(chars, 0, 80, "So it is");
  chars.push_back({U'-', 54, 58, 64, 65});
  add_line(chars, 0, 60, "Once more");
  EXPECT_EQ(reading_order_lines(chars), (std::vector<std::string>{"It ended.", "So it is,", "Once more-"}));
}

// Right-to-left lines in reading order by the bidirectional algorithm:
// Arabic-Indic digits in their order, brackets mirrored, a closing period
// where it is read.
TEST(ReadingOrderLines, OrdersRightToLeftLinesByTheBidiAlgorithm) {
  std::vector<PositionedChar> chars;
  // As shown, left to right: "." then 2024, then the Hebrew word turned round.
  add_line(chars, 0, 100, U"." "2024 \u05E8\u05E4\u05E1\u05DE\u05D5");
  add_line(chars, 0, 80, U"\u0661\u0662\u0663 \u0628\u062A\u0643");  // 123 and an Arabic word
  add_line(chars, 0, 60, U"(4)(\u05D1)15 \u05E3\u05D9\u05E2\u05E1");    // 15(b)(4), glyphs mirrored as shown
  EXPECT_EQ(reading_order_lines(chars),
            (std::vector<std::string>{"\u05D5\u05DE\u05E1\u05E4\u05E8 2024.",
                                      "\u0643\u062A\u0628 \u0661\u0662\u0663",
                                      "\u05E1\u05E2\u05D9\u05E3 15(\u05D1)(4)"}));
}

// Thai SARA AM, its circle drawn over the consonant before it and its
// stroke reaching toward the vowel after, follows the letter it is written
// after: (คำแปล) reads as written.
TEST(ReadingOrderLines, KeepsSaraAmAfterItsLetter) {
  std::vector<PositionedChar> chars;
  chars.push_back({U'(', 0, 4, 100, 111});
  chars.push_back({U'\u0E04', 4, 10, 100, 110});   // KHO KHWAI
  chars.push_back({U'\u0E33', 9, 17, 100, 112});   // SARA AM
  chars.push_back({U'\u0E41', 15, 23, 100, 110});  // SARA AE, written before the consonant it is read after
  chars.push_back({U'\u0E1B', 23, 29, 100, 112});  // PO PLA
  chars.push_back({U'\u0E25', 29, 35, 100, 110});  // LO LING
  chars.push_back({U')', 35, 39, 100, 111});
  EXPECT_EQ(reading_order_lines(chars), (std::vector<std::string>{"(\u0E04\u0E33\u0E41\u0E1B\u0E25)"}));
}

// The stroke of SARA AM keeps น้ำดื่ม one word; a space drawn after it still
// parts two words.
TEST(ReadingOrderLines, KeepsTheStrokeOfSaraAmAfterAToneMarkInItsWord) {
  std::vector<PositionedChar> chars = test::nam_duem_at(0, 100);
  for (const auto& c : test::nam_at(0, 80)) chars.push_back(c);
  chars.back() = {U' ', 11.8f, 14.8f, 80, 89.8f, 3};  // a space drawn
  for (const auto& c : test::duem_at(14.8f, 80)) chars.push_back(c);
  EXPECT_EQ(reading_order_lines(chars), (std::vector<std::string>{"\u0E19\u0E49\u0E33\u0E14\u0E37\u0E48\u0E21",
                                                                  "\u0E19\u0E49\u0E33 \u0E14\u0E37\u0E48\u0E21"}));
}

// Letters of a script that may be set in columns, standing in a grid whose
// rows are closer across than down, drawn a column at a time (a chart of
// the alphabet), are read in rows; set closer down than across, in columns
// from the right.
TEST(ReadingOrderLines, ReadsAGridOfUprightLettersInRows) {
  const std::u32string letters = U"\uAC00\uB098\uB2E4\uB77C\uB9C8\uBC14\uC0AC\uC544\uC790";
  const auto grid = [&](float across, float down) {
    std::vector<PositionedChar> chars;
    for (size_t column = 0; column < 3; ++column)
      for (size_t row = 0; row < 3; ++row) {
        const float x = float(column) * across, y = 100 - float(row) * down;
        chars.push_back({letters[3 * column + row], x, x + 10, y, y + 10});
      }
    return chars;
  };
  EXPECT_EQ(reading_order_lines(grid(14, 16)),
            (std::vector<std::string>{"\uAC00 \uB77C \uC0AC", "\uB098 \uB9C8 \uC544", "\uB2E4 \uBC14 \uC790"}));
  EXPECT_EQ(reading_order_lines(grid(16, 10.5f)),
            (std::vector<std::string>{"\uC0AC\uC544\uC790", "\uB77C\uB9C8\uBC14", "\uAC00\uB098\uB2E4"}));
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
