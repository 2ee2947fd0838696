// The one rule by which text becomes a cell, and the one way a cell reads.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

#include "engines/office/sheet.h"

namespace velk {
namespace {

// With no convention known, a number reads with the one decimal mark its
// text can be written with; one that says two numbers stays as it is.
TEST(ParseNumberCell, FollowsThePlainDecimalRule) {
  struct Case {
    std::string input;
    Cell expected;
    std::optional<DecimalMark> mark = std::nullopt;
  };
  const std::vector<Case> cases = {
      {"0", number_cell(0)},
      {"007", text_cell("007")},
      {"-05", number_cell(-5)},
      {"1,234,567", number_cell(1234567), DecimalMark::Point},
      {"1,5", number_cell(1.5), DecimalMark::Comma},
      {"0,5", number_cell(0.5), DecimalMark::Comma},
      {"9,00", number_cell(9), DecimalMark::Comma},
      {"1.234,56", number_cell(1234.56), DecimalMark::Comma},
      {"12.345,00", number_cell(12345), DecimalMark::Comma},
      {"1.234.567", number_cell(1234567), DecimalMark::Comma},
      {"1,234", text_cell("1,234")},
      {"-12.345", text_cell("-12.345")},
      {"1.5", number_cell(1.5), DecimalMark::Point},
      {"0.125", number_cell(0.125), DecimalMark::Point},
      {"12%", text_cell("12%")},
      {"1e5", text_cell("1e5")},
      {"(12)", text_cell("(12)")},
      {"1 234", text_cell("1 234")},
      {".5", number_cell(0.5), DecimalMark::Point},
      {"5.", number_cell(5), DecimalMark::Point},
      {"0.25", number_cell(0.25), DecimalMark::Point},
      {"+3", number_cell(3)},
      {"1-2", text_cell("1-2")},
      {"+-1", text_cell("+-1")},
      {"1.2.3", text_cell("1.2.3")},
      {"-", text_cell("-")},
      {"  \u00a0 ", EmptyCell{}},
      {"", EmptyCell{}},
      {" 1,234.50\u3000", number_cell(1234.5), DecimalMark::Point},
      {"1" + std::string(400, '0'), text_cell("1" + std::string(400, '0'))},
      // 15 significant digits a double holds exactly; 16 or more are an id,
      // kept as written. Leading zeros and a fraction's last zeros count not.
      {"999999999999999", number_cell(999999999999999.0)},
      {"-99999999999999.9", number_cell(-99999999999999.9), DecimalMark::Point},
      {"9999999999999999", text_cell("9999999999999999")},
      {"12345678901234567890", text_cell("12345678901234567890")},
      {"1,234,567,890,123,456", text_cell("1,234,567,890,123,456")},
      {"-123456789012.3456", text_cell("-123456789012.3456")},
      {"0.000000000000000123", number_cell(0.000000000000000123), DecimalMark::Point},
      {"1.50000000000000000000", number_cell(1.5), DecimalMark::Point},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_number_cell(c.input), c.expected) << "input: " << c.input;
    EXPECT_EQ(decimal_mark_of(c.input), c.mark) << "input: " << c.input;
  }
}

TEST(ParseNumberCell, FollowsTheDecimalMarkOfADelimitedFile) {
  struct Case {
    std::string input;
    Cell point, comma;  // read in a comma file, and in a ";" file
  };
  const std::vector<Case> cases = {
      {"1,50", text_cell("1,50"), number_cell(1.5)},
      {"1,5", text_cell("1,5"), number_cell(1.5)},
      {"0,5", text_cell("0,5"), number_cell(0.5)},
      {"1,234", number_cell(1234), number_cell(1.234)},
      {"-1,234,567.5", number_cell(-1234567.5), text_cell("-1,234,567.5")},
      {"1.234,56", text_cell("1.234,56"), number_cell(1234.56)},
      {"1.234", number_cell(1.234), text_cell("1.234")},
      {"1234.5", number_cell(1234.5), number_cell(1234.5)},
      {"1234,567", text_cell("1234,567"), number_cell(1234.567)},
      {"12.34.56,7", text_cell("12.34.56,7"), text_cell("12.34.56,7")},
      {"1,", text_cell("1,"), text_cell("1,")},
      {",5", text_cell(",5"), text_cell(",5")},
      {"007,5", text_cell("007,5"), text_cell("007,5")},
      {" 42 ", number_cell(42), number_cell(42)},
      {"  ", EmptyCell{}, EmptyCell{}},
      {"12.345.678.901.234,56", text_cell("12.345.678.901.234,56"), text_cell("12.345.678.901.234,56")},
      {"1.234.567.890.123,45", text_cell("1.234.567.890.123,45"), number_cell(1234567890123.45)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_number_cell(c.input, DecimalMark::Point), c.point) << "point: " << c.input;
    EXPECT_EQ(parse_number_cell(c.input, DecimalMark::Comma), c.comma) << "comma: " << c.input;
  }
}

// The compact store gives back every cell as it was added: texts of every
// length (a length of one, two and three bytes before them), every kind of
// date, before 1970 too, rows of any width, empty rows.
TEST(SheetCells, GivesBackEveryCellAsAdded) {
  const std::vector<SheetRow> rows = {
      {},
      {text_cell(""), text_cell("x"), text_cell(std::string(127, 'a')), text_cell(std::string(128, 'b')),
       text_cell(std::string(20'000, 'c')), text_cell("Stra\u00dfe \u65e5\u672c")},
      {number_cell(-0.5), number_cell(1e300), bool_cell(true), bool_cell(false), Cell{}},
      {date_cell({DateCell::Kind::Date, -719'162, 0}), date_cell({DateCell::Kind::DateTime, -1, 86'399'999}),
       date_cell({DateCell::Kind::DateTime, 19'797, 43'200'250}), date_cell({DateCell::Kind::Time, 0, 1})},
      {Cell{}},
  };
  const SheetCells cells(rows);
  ASSERT_EQ(cells.size(), rows.size());
  EXPECT_EQ(cells.cell_count(), 16u);
  for (size_t r = 0; r < rows.size(); ++r) {
    ASSERT_EQ(cells[r].size(), rows[r].size()) << r;
    for (size_t c = 0; c < rows[r].size(); ++c) EXPECT_EQ(owned_cell(cells[r][c]), rows[r][c]) << r << "," << c;
  }
  EXPECT_EQ(cells.owned(), rows);
  EXPECT_EQ(cells[1].from(4).size(), 2u);
  EXPECT_EQ(cells[1].from(9).size(), 0u);
  // Built from the rows it takes, it holds the same.
  std::vector<SheetRow> taken = rows;
  EXPECT_EQ(SheetCells(std::move(taken)), cells);
}

TEST(CellToText, ShowsWholeNumbersAsIntegersAndNeverAnExponent) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  const std::vector<std::pair<Cell, std::string>> cases = {
      {EmptyCell{}, ""},
      {text_cell("a b"), "a b"},
      {number_cell(3), "3"},
      {number_cell(2.5), "2.5"},
      {number_cell(-7), "-7"},
      {number_cell(-0.0), "0"},
      {number_cell(0.1), "0.1"},
      {number_cell(1e15), "1000000000000000"},
      {number_cell(1e-7), "0.0000001"},
      {number_cell(999999999999999.0), "999999999999999"},
      {number_cell(nan), "NaN"},
      {number_cell(inf), "inf"},
      {number_cell(-inf), "-inf"},
      {bool_cell(true), "TRUE"},
      {bool_cell(false), "FALSE"},
  };
  for (const auto& [cell, text] : cases) EXPECT_EQ(cell_to_text(cell), text);
}

}  // namespace
}  // namespace velk
