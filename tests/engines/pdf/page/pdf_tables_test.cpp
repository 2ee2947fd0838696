// Characters to lines, words, columns and sheets; and the tables of a real PDF.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <tuple>

#include "engines/pdf/page/pdf_tables.h"
#include "engines/pdf/page/thai_chars.h"
#include "engines/pdf/pdfium_fixtures.h"

namespace velk {
namespace {

// Characters of one line at `bottom`, 10 points high, each 6 points wide,
// starting at `left`; a space in `text` leaves a 6-point gap.
std::vector<PositionedChar> line_at(float left, float bottom, const std::u32string& text, float width = 6) {
  std::vector<PositionedChar> out;
  float x = left;
  for (char32_t c : text) {
    out.push_back({c, x, x + width, bottom, bottom + 10});
    x += width;
  }
  return out;
}

std::vector<PositionedChar> join(std::initializer_list<std::vector<PositionedChar>> parts) {
  std::vector<PositionedChar> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Characters and the rows they give.
struct TableCase {
  const char* name;
  std::vector<PositionedChar> chars;
  std::vector<SheetRow> rows;
};

void expect_rows(const TableCase& c) { EXPECT_EQ(table_rows(c.chars), c.rows) << c.name; }

TEST(GroupCharsIntoLines, SplitsWordsAtWideGapsAndSpacesNarrowOnes) {
  // "ab" then a 3-point gap (0.3 h: inside the word, as a space), then a
  // 20-point gap (a new word at 0.55, still one word at 3.0).
  std::vector<PositionedChar> chars = line_at(0, 100, U"ab");
  chars.push_back({U'c', 15, 21, 100, 110});
  chars.push_back({U'd', 41, 47, 100, 110});
  chars.push_back({U' ', 47, 50, 100, 110});
  chars.push_back({U'\x01', 50, 52, 100, 110});
  const auto lines = group_chars_into_lines(chars, 0.55f);
  ASSERT_EQ(lines.size(), 1u);
  ASSERT_EQ(lines[0].size(), 2u);
  EXPECT_EQ(lines[0][0].text, "ab c");
  EXPECT_EQ(lines[0][0].left, 0);
  EXPECT_EQ(lines[0][0].top, 110);
  EXPECT_EQ(lines[0][0].height, 10);
  EXPECT_EQ(lines[0][1].text, "d");
  const auto wide = group_chars_into_lines(chars, 3.0f);
  ASSERT_EQ(wide[0].size(), 1u);
  EXPECT_EQ(wide[0][0].text, "ab c d");
  EXPECT_TRUE(group_chars_into_lines(line_at(0, 0, U"  \t"), 0.55f).empty());
}

TEST(GroupCharsIntoLines, OrdersLinesTopDownAndJoinsByTheFirstCharacter) {
  // Given bottom line first; a character 4 points lower than the line's first
  // one still belongs to it (half of 10 > 4), one 6 points lower does not.
  // A character drawn right after another, level with it within a quarter of
  // its height, goes where that one goes: z (5 lower than "hi") follows x.
  auto chars = join({line_at(0, 50, U"low"), line_at(0, 100, U"hi")});
  chars.push_back({U'y', 60, 66, 94, 104});
  chars.push_back({U'x', 30, 36, 96, 106});
  chars.push_back({U'z', 80, 86, 95, 105});
  const auto lines = group_chars_into_lines(chars, 0.55f);
  ASSERT_EQ(lines.size(), 3u);
  ASSERT_EQ(lines[0].size(), 3u);
  EXPECT_EQ(lines[0][0].text, "hi");
  EXPECT_EQ(lines[0][1].text, "x");
  EXPECT_EQ(lines[0][2].text, "z");
  EXPECT_EQ(lines[1][0].text, "y");
  EXPECT_EQ(lines[2][0].text, "low");
}

TEST(TableRows, ColumnsLieBetweenStripsEmptyDownThePage) {
  // Characters 10 high: a gap of 10 parts cells; one of 6 does only where
  // rows use it as a column's edge.
  const auto chars = join({
      line_at(72, 700, U"Total"), line_at(400, 700, U"1,234.50"),
      line_at(72, 680, U"12", 3), line_at(84, 680, U"kg", 3), line_at(400, 680, U"34"),
      // One cell (no gap of 10): stays whole, in the column where it begins.
      line_at(400, 660, U"12", 3), line_at(412, 660, U"34", 3),
      line_at(200, 640, U"far"),
  });
  EXPECT_EQ(table_rows(chars), (std::vector<SheetRow>{
                                   {text_cell("Total"), number_cell(1234.5)},
                                   {text_cell("12 kg"), number_cell(34)},
                                   {EmptyCell{}, text_cell("12 34")},
                                   {text_cell("far")},
                               }));
  // A header over values aligned to the other edge of its column, and a
  // right-aligned value 2 points before the next column's left-aligned word.
  const auto aligned = join({
      line_at(0, 700, U"Name"), line_at(60, 700, U"Qty"), line_at(120, 700, U"Where"),
      line_at(0, 680, U"ab"), line_at(96, 680, U"12"), line_at(110, 680, U"East"),
      line_at(0, 660, U"cd"), line_at(90, 660, U"345"), line_at(110, 660, U"West"),
  });
  EXPECT_EQ(table_rows(aligned), (std::vector<SheetRow>{
                                     {text_cell("Name"), text_cell("Qty"), text_cell("Where")},
                                     {text_cell("ab"), number_cell(12), text_cell("East")},
                                     {text_cell("cd"), number_cell(345), text_cell("West")},
                                 }));
  EXPECT_TRUE(table_rows(line_at(0, 0, U"   ")).empty());
}

// A cell wrapped over printed lines, its other cells level with its first
// line or with its last, is one cell; a row with one cell at the rows'
// usual distance stays a row. Right-to-left cells read in their order,
// numbers in them left to right.
TEST(TableRows, JoinsWrappedCellsAndReadsRightToLeftCells) {
  const std::vector<SheetRow> joined = {
      {text_cell("Name"), text_cell("Note")},
      {text_cell("ab"), text_cell("one two three")},
      {text_cell("cd"), text_cell("four")},
      {text_cell("ef"), text_cell("x")},
  };
  const TableCase cases[] = {
      {"first line level",
       join({line_at(0, 700, U"Name"), line_at(60, 700, U"Note"), line_at(0, 686, U"ab"),
             line_at(60, 686, U"one two"), line_at(60, 674, U"three"), line_at(0, 660, U"cd"),
             line_at(60, 660, U"four"), line_at(0, 646, U"ef"), line_at(60, 646, U"x")}),
       joined},
      {"last line level",
       join({line_at(0, 700, U"Name"), line_at(60, 700, U"Note"), line_at(60, 686, U"one two"),
             line_at(0, 674, U"ab"), line_at(60, 674, U"three"), line_at(0, 660, U"cd"), line_at(60, 660, U"four"),
             line_at(0, 646, U"ef"), line_at(60, 646, U"x")}),
       joined},
      {"a row of one cell",
       join({line_at(0, 700, U"a"), line_at(60, 700, U"one"), line_at(0, 686, U"b"), line_at(0, 672, U"c"),
             line_at(60, 672, U"three")}),
       {{text_cell("a"), text_cell("one")}, {text_cell("b")}, {text_cell("c"), text_cell("three")}}},
      {"right to left",
       join({line_at(0, 700, U"Hebrew"), line_at(60, 700, U"םלוע םולש"), line_at(0, 686, U"Rooms"),
             line_at(60, 686, U"םירדח 12")}),
       {{text_cell("Hebrew"), text_cell("שלום עולם")}, {text_cell("Rooms"), text_cell("12 חדרים")}}},
  };
  for (const auto& c : cases) expect_rows(c);
}

// A strip that a space character drawn inside a cell's text crosses parts
// no columns, however the edges of the rows line up along it; a gap with
// no character in it, or one padded with several spaces, still does.
TEST(TableRows, SpacesInsideCellsPartNoColumns) {
  const TableCase cases[] = {
      {"spaces of phone numbers line up",
       join({line_at(0, 700, U"Ann"), line_at(60, 700, U"+49 30 1234"), line_at(0, 686, U"Ben"),
             line_at(60, 686, U"+49 40 5678"), line_at(0, 672, U"Cy"), line_at(60, 672, U"+49 89 4321")}),
       {{text_cell("Ann"), text_cell("+49 30 1234")},
        {text_cell("Ben"), text_cell("+49 40 5678")},
        {text_cell("Cy"), text_cell("+49 89 4321")}}},
      {"a header ends where a word of another row does",
       join({line_at(0, 700, U"Day"), line_at(60, 700, U"Comment"), line_at(0, 686, U"Mon"),
             line_at(60, 686, U"paid by card"), line_at(0, 672, U"Tue"), line_at(60, 672, U"ok")}),
       {{text_cell("Day"), text_cell("Comment")},
        {text_cell("Mon"), text_cell("paid by card")},
        {text_cell("Tue"), text_cell("ok")}}},
      {"labels and their values",
       join({line_at(0, 700, U"Name"), line_at(72, 700, U"Anna Berg"), line_at(0, 686, U"City"),
             line_at(72, 686, U"Lyon"), line_at(0, 672, U"Note"), line_at(72, 672, U"Paid in two parts")}),
       {{text_cell("Name"), text_cell("Anna Berg")},
        {text_cell("City"), text_cell("Lyon")},
        {text_cell("Note"), text_cell("Paid in two parts")}}},
      {"columns padded with spaces",
       join({line_at(0, 700, U"Bolt    12"), line_at(0, 686, U"Nut    345")}),
       {{text_cell("Bolt"), number_cell(12)}, {text_cell("Nut"), number_cell(345)}}},
  };
  for (const auto& c : cases) expect_rows(c);
}

// Characters `size` points high and 0.6 of that wide, from `left`.
std::vector<PositionedChar> sized_at(float left, float bottom, const std::u32string& text, float size) {
  std::vector<PositionedChar> out;
  float x = left;
  for (char32_t c : text) {
    out.push_back({c, x, x + 0.6f * size, bottom, bottom + size});
    x += 0.6f * size;
  }
  return out;
}

// The columns come from the body of the table: a title in a much larger
// font, a header over several columns and a row whose cells almost touch
// take no part in finding them, and each goes into the cells it covers.
TEST(TableRows, ColumnsComeFromTheBodyOfTheTable) {
  const TableCase cases[] = {
      {"a large title, its word gaps wider than a row's character height",
       join({sized_at(0, 740, U"Attendance", 40), sized_at(264, 740, U"May", 40), line_at(0, 700, U"Name"),
             line_at(60, 700, U"Mon"), line_at(100, 700, U"Tue"), line_at(0, 686, U"Ann"), line_at(60, 686, U"yes"),
             line_at(100, 686, U"no"), line_at(0, 672, U"Ben"), line_at(60, 672, U"no"), line_at(100, 672, U"yes")}),
       {{text_cell("Attendance May")},
        {text_cell("Name"), text_cell("Mon"), text_cell("Tue")},
        {text_cell("Ann"), text_cell("yes"), text_cell("no")},
        {text_cell("Ben"), text_cell("no"), text_cell("yes")}}},
      {"a header over three columns",
       join({line_at(0, 700, U"Region"), line_at(62, 700, U"Rates by year"), line_at(0, 686, U"North"),
             line_at(60, 686, U"120"), line_at(90, 686, U"135"), line_at(120, 686, U"150"), line_at(0, 672, U"South"),
             line_at(60, 672, U"121"), line_at(90, 672, U"136"), line_at(120, 672, U"151"), line_at(0, 658, U"East"),
             line_at(60, 658, U"122"), line_at(90, 658, U"137"), line_at(120, 658, U"152")}),
       {{text_cell("Region"), text_cell("Rates by year")},
        {text_cell("North"), number_cell(120), number_cell(135), number_cell(150)},
        {text_cell("South"), number_cell(121), number_cell(136), number_cell(151)},
        {text_cell("East"), number_cell(122), number_cell(137), number_cell(152)}}},
      {"one data row, numbers aligned right under headers aligned left",
       join({line_at(0, 700, U"Item"), line_at(82, 700, U"Qty"), line_at(142, 700, U"Price"),
             line_at(202, 700, U"Total"), line_at(0, 686, U"Bolt"), line_at(126, 686, U"12"),
             line_at(174, 686, U"3.50"), line_at(228, 686, U"42.00")}),
       {{text_cell("Item"), text_cell("Qty"), text_cell("Price"), text_cell("Total")},
        {text_cell("Bolt"), number_cell(12), number_cell(3.5), number_cell(42)}}},
      {"one data row, each number ending closer to the next header than a space",
       join({line_at(0, 700, U"a"), line_at(60, 700, U"b"), line_at(120, 700, U"c"), line_at(52, 686, U"1"),
             line_at(112, 686, U"2"), line_at(172, 686, U"3")}),
       {{text_cell("a"), text_cell("b"), text_cell("c")}, {number_cell(1), number_cell(2), number_cell(3)}}},
      {"labels and values 3.5 points apart, one of them right to left",
       join({line_at(0, 700, U"Date"), line_at(63.5f, 700, U"07/23/20"), line_at(0, 686, U"Department"),
             line_at(63.5f, 686, U"Sales"), line_at(0, 672, U"Hebrew"), line_at(63.5f, 672, U"םלוע םולש"),
             line_at(0, 658, U"English"), line_at(63.5f, 658, U"Hello")}),
       {{text_cell("Date"), text_cell("07/23/20")},
        {text_cell("Department"), text_cell("Sales")},
        {text_cell("Hebrew"), text_cell("שלום עולם")},
        {text_cell("English"), text_cell("Hello")}}},
      {"a row whose cells almost touch",
       join({line_at(0, 700, U"City"), line_at(75, 700, U"Count"), line_at(0, 686, U"Oslo"),
             line_at(69, 686, U"709037"), line_at(0, 672, U"Chongqing"), line_at(57, 672, U"32054159"),
             line_at(0, 658, U"Lyon"), line_at(69, 658, U"522250")}),
       {{text_cell("City"), text_cell("Count")},
        {text_cell("Oslo"), number_cell(709037)},
        {text_cell("Chongqing"), number_cell(32054159)},
        {text_cell("Lyon"), number_cell(522250)}}},
  };
  for (const auto& c : cases) expect_rows(c);
}

// In a narrow font a space is narrower than a fifth of the height: the
// font's own space width tells it from the room between letters.
TEST(TableRows, KeepsTheSpacesOfANarrowFont) {
  auto narrow = [](float left, float bottom, const std::u32string& text) {
    std::vector<PositionedChar> out;
    float x = left;
    for (char32_t c : text) {
      if (c != U' ') out.push_back({c, x, x + 4, bottom, bottom + 10});
      out.back().space = 1.8f;
      x += c == U' ' ? 1.8f : 4.2f;
    }
    return out;
  };
  expect_rows({"narrow",
               join({narrow(0, 700, U"Customer code"), narrow(100, 700, U"van der Berg"), narrow(0, 686, U"Last name:"),
                     narrow(100, 686, U"Anna")}),
               {{text_cell("Customer code"), text_cell("van der Berg")}, {text_cell("Last name:"), text_cell("Anna")}}});
}

// Numbers read with the decimal mark their column writes, else the one
// the table writes; a number that reads two ways where nothing tells which
// stays as printed.
TEST(TableRows, ReadsNumbersWithTheDecimalMarkOfTheirColumn) {
  const TableCase cases[] = {
      {"columns of either mark",
       join({line_at(0, 700, U"a"), line_at(40, 700, U"1,5"), line_at(120, 700, U"1,234.50"),
             line_at(200, 700, U"1,234"), line_at(0, 686, U"b"), line_at(40, 686, U"9,00"),
             line_at(120, 686, U"1,234"), line_at(200, 686, U"12"), line_at(0, 672, U"c"),
             line_at(40, 672, U"1.234,56"), line_at(120, 672, U"0.5"), line_at(0, 658, U"d"),
             line_at(40, 658, U"1,234"), line_at(120, 658, U"3")}),
       {{text_cell("a"), number_cell(1.5), number_cell(1234.5), text_cell("1,234")},
        {text_cell("b"), number_cell(9), number_cell(1234), number_cell(12)},
        {text_cell("c"), number_cell(1234.56), number_cell(0.5)},
        {text_cell("d"), number_cell(1.234), number_cell(3)}}},
      {"the table's mark",
       join({line_at(0, 700, U"Preis"), line_at(60, 700, U"12,50"), line_at(0, 686, U"Menge"),
             line_at(60, 686, U"1.234")}),
       {{text_cell("Preis"), number_cell(12.5)}, {text_cell("Menge"), number_cell(1234)}}},
      {"nothing tells",
       join({line_at(0, 700, U"Total"), line_at(60, 700, U"1,234"), line_at(0, 686, U"Tax"),
             line_at(60, 686, U"12.345")}),
       {{text_cell("Total"), text_cell("1,234")}, {text_cell("Tax"), text_cell("12.345")}}},
  };
  for (const auto& c : cases) expect_rows(c);
}

// Characters of `text` ending at `right`, 10 high, 6 wide each.
std::vector<PositionedChar> right_at(float right, float bottom, const std::u32string& text) {
  return line_at(right - 6 * float(text.size()), bottom, text);
}

// Negatives as accounts print them, (482.25), 482.25- and −482.25, are
// numbers by the rule of their column, beside its plain numbers; where a
// column holds no plain numbers, a text in parentheses stays text, but a
// minus sign is a minus anywhere. Parentheses make a negative only in a
// column of amounts: in a column of texts with a number or two, a note's
// mark (3) or a year (2019) stays as printed; so does a mark without
// cents in a column of amounts with cents, and a row that numbers the
// columns (1) (2) (3) over whole amounts.
TEST(TableRows, ReadsAccountingNegativesAsNumbersOfTheirColumn) {
  const TableCase cases[] = {
      {"ledger",
       join({line_at(0, 700, U"Rent"), right_at(200, 700, U"1,250.50"), line_at(0, 686, U"Refund"),
             right_at(200, 686, U"(482.25)"), line_at(0, 672, U"Sales"), right_at(200, 672, U"7,175.00"),
             line_at(0, 658, U"Fees"), right_at(200, 658, U"(1,300.10)"), line_at(0, 644, U"Tax"),
             right_at(200, 644, U"12.00-"), line_at(0, 630, U"Loss"), right_at(200, 630, U"\u22123.50")}),
       {{text_cell("Rent"), number_cell(1250.5)},
        {text_cell("Refund"), number_cell(-482.25)},
        {text_cell("Sales"), number_cell(7175)},
        {text_cell("Fees"), number_cell(-1300.1)},
        {text_cell("Tax"), number_cell(-12)},
        {text_cell("Loss"), number_cell(-3.5)}}},
      {"decimal comma",
       join({line_at(0, 700, U"a"), right_at(200, 700, U"1.250,50"), line_at(0, 686, U"b"),
             right_at(200, 686, U"(482,25)")}),
       {{text_cell("a"), number_cell(1250.5)}, {text_cell("b"), number_cell(-482.25)}}},
      {"notes in parentheses",
       join({line_at(0, 700, U"a"), line_at(100, 700, U"(1)"), line_at(0, 686, U"b"), line_at(100, 686, U"(2)"),
             line_at(0, 672, U"c"), line_at(100, 672, U"\u22124")}),
       {{text_cell("a"), text_cell("(1)")}, {text_cell("b"), text_cell("(2)")}, {text_cell("c"), number_cell(-4)}}},
      {"marks in a column of texts",
       join({line_at(0, 700, U"Rent"), line_at(100, 700, U"paid late"), line_at(0, 686, U"Deposit"),
             line_at(100, 686, U"(3)"), line_at(0, 672, U"Fees"), line_at(100, 672, U"12"), line_at(0, 658, U"Lease"),
             line_at(100, 658, U"(2019)"), line_at(0, 644, U"Repairs"), line_at(100, 644, U"waived")}),
       {{text_cell("Rent"), text_cell("paid late")},
        {text_cell("Deposit"), text_cell("(3)")},
        {text_cell("Fees"), number_cell(12)},
        {text_cell("Lease"), text_cell("(2019)")},
        {text_cell("Repairs"), text_cell("waived")}}},
      {"a mark among amounts with cents",
       join({line_at(0, 700, U"Rent"), right_at(200, 700, U"1,250.50"), line_at(0, 686, U"Deposit"),
             right_at(200, 686, U"(3)"), line_at(0, 672, U"Refund"), right_at(200, 672, U"(482.25)"),
             line_at(0, 658, U"Sales"), right_at(200, 658, U"7,175.00")}),
       {{text_cell("Rent"), number_cell(1250.5)},
        {text_cell("Deposit"), text_cell("(3)")},
        {text_cell("Refund"), number_cell(-482.25)},
        {text_cell("Sales"), number_cell(7175)}}},
      {"columns numbered",
       join({line_at(0, 714, U"Income"), right_at(150, 714, U"Gross"), right_at(250, 714, U"Relief"),
             right_at(350, 714, U"Taxable"), right_at(150, 700, U"(1)"), right_at(250, 700, U"(2)"),
             right_at(350, 700, U"(3)"), line_at(0, 686, U"Wages"), right_at(150, 686, U"42000"),
             right_at(250, 686, U"(1200)"), right_at(350, 686, U"40800"), line_at(0, 672, U"Rents"),
             right_at(150, 672, U"6500"), right_at(250, 672, U"500"), right_at(350, 672, U"6000")}),
       {{text_cell("Income"), text_cell("Gross"), text_cell("Relief"), text_cell("Taxable")},
        {EmptyCell{}, text_cell("(1)"), text_cell("(2)"), text_cell("(3)")},
        {text_cell("Wages"), number_cell(42000), number_cell(-1200), number_cell(40800)},
        {text_cell("Rents"), number_cell(6500), number_cell(500), number_cell(6000)}}},
  };
  for (const auto& c : cases) expect_rows(c);
}

// A Thai word whose SARA AM follows a tone mark is one cell's text, as
// printed: น้ำดื่ม, not น้ำ ดื่ม.
TEST(TableRows, KeepsThaiWordsWholeInTheirCells) {
  auto chars = join({test::nam_duem_at(0, 700), right_at(200, 700, U"12"), test::nam_at(0, 686), right_at(200, 686, U"3")});
  EXPECT_EQ(table_rows(chars), (std::vector<SheetRow>{{text_cell("\u0E19\u0E49\u0E33\u0E14\u0E37\u0E48\u0E21"), number_cell(12)},
                                                      {text_cell("\u0E19\u0E49\u0E33"), number_cell(3)}}));
}

TEST(ExtractPageTables, TakesEachDirectionMostCharactersFirst) {
  ShownChars page;
  page[1] = line_at(0, 0, U"down");  // running down the page as shown
  page[0] = line_at(0, 0, U"up");
  const Sheet sheet = extract_page_tables(page, 3);
  EXPECT_EQ(sheet.name, "Page 3");
  EXPECT_EQ(sheet.rows, (std::vector<SheetRow>{{text_cell("down")}, {text_cell("up")}}));
}

TEST(ExtractPdfTables, ReadsTheTableOfARealPage) {
  ::setenv("VELK_BIN_DIR", VELK_BUILD_DIR, 1);
  test::TempDir dir;
  const auto pdf = test::ps_pdf(dir, "table", 1, 612, 792,
                                "72 700 moveto (Total) show 400 700 moveto (1,234.50) show "
                                "72 670 moveto (Tax) show 400 670 moveto (12) show");
  auto sheets = extract_pdf_tables(pdf);
  ASSERT_TRUE(sheets.ok()) << sheets.error().text();
  ASSERT_EQ(sheets->size(), 1u);
  EXPECT_EQ((*sheets)[0].rows,
            (std::vector<SheetRow>{{text_cell("Total"), number_cell(1234.5)}, {text_cell("Tax"), number_cell(12)}}));
  auto missing = extract_pdf_tables(dir / "missing.pdf");
  EXPECT_FALSE(missing.ok());
  ::unsetenv("VELK_BIN_DIR");
}

// Rows as they read, a line each, cells parted by " | ".
std::string rows_text(const SheetCells& rows) {
  std::string out;
  for (const RowRef row : rows) {
    std::string line;
    for (const CellRef cell : row) line += (line.empty() ? "" : " | ") + cell_to_text(cell);
    out += line + '\n';
  }
  return out;
}

// The rows of the one page of a PDF that `make` writes into a folder, read
// by the helper.
template <class Make>
void expect_rows_of(const std::string& name, Make make, const std::vector<SheetRow>& rows) {
  ::setenv("VELK_BIN_DIR", VELK_BUILD_DIR, 1);
  test::TempDir dir;
  auto sheets = extract_pdf_tables(make(dir));
  ::unsetenv("VELK_BIN_DIR");
  ASSERT_TRUE(sheets.ok()) << sheets.error().text();
  ASSERT_EQ(sheets->size(), 1u);
  EXPECT_EQ((*sheets)[0].rows, rows) << name << ":\n" << rows_text((*sheets)[0].rows);
}

// The rows of the one page that PostScript `body` draws.
void expect_page_rows(const std::string& name, const std::string& body, const std::vector<SheetRow>& rows) {
  expect_rows_of(name, [&](const test::TempDir& dir) { return test::ps_pdf(dir, name, 1, 612, 792, body); }, rows);
}

// Text set 80 % wide: its spaces are narrower than a fifth of its height.
TEST(ExtractPdfTables, KeepsTheSpacesOfCondensedText) {
  expect_page_rows("condensed",
                   "/Helvetica findfont [8 0 0 10 0 0] makefont setfont "
                   "72 700 moveto (Customer code) show 200 700 moveto (van der Berg) show "
                   "72 686 moveto (Last name:) show 200 686 moveto (Anna) show",
                   {{text_cell("Customer code"), text_cell("van der Berg")}, {text_cell("Last name:"), text_cell("Anna")}});
}

// Monospaced cells: the spaces inside the phone numbers line up from row to
// row, and "Comment" ends where "by" below it does. Neither is a column's
// edge: the spaces are drawn as characters of the cells' text.
TEST(ExtractPdfTables, SpacesDrawnInsideCellsKeepThemWhole) {
  expect_page_rows("phones",
                   "/Courier findfont 10 scalefont setfont "
                   "72 700 moveto (Name) show 200 700 moveto (Phone) show 320 700 moveto (Comment) show "
                   "72 686 moveto (Anna) show 200 686 moveto (+49 30 1234) show 320 686 moveto (ok) show "
                   "72 672 moveto (Ben) show 200 672 moveto (+49 40 5678) show "
                   "320 672 moveto (paid by card) show "
                   "72 658 moveto (Carl) show 200 658 moveto (+49 89 4321) show 320 658 moveto (new) show",
                   {
                       {text_cell("Name"), text_cell("Phone"), text_cell("Comment")},
                       {text_cell("Anna"), text_cell("+49 30 1234"), text_cell("ok")},
                       {text_cell("Ben"), text_cell("+49 40 5678"), text_cell("paid by card")},
                       {text_cell("Carl"), text_cell("+49 89 4321"), text_cell("new")},
                   });
}

// Accounting formats print the currency sign at the left edge of the cell
// and the number at its right: where the longest number starts a few points
// past the end of the signs, or far from them in a wide column, the sign
// and its number are still one cell.
TEST(ExtractPdfTables, KeepsACurrencySignWithItsNumber) {
  const std::string setup =
      "/Helvetica findfont 10 scalefont setfont "
      "/ra { /y exch def /x exch def dup stringwidth pop x exch sub y moveto show } def ";
  const std::vector<std::tuple<std::string, std::string, std::vector<SheetRow>>> cases{
      {"accounting",
       "72 700 moveto (Dollar) show 200 700 moveto ($) show (\\(12,345.68\\)) 261 700 ra "
       "72 686 moveto (Yen) show 200 686 moveto (\\245) show (\\(1,234.6\\)) 261 686 ra "
       "72 672 moveto (Pound) show (-1,234.57 \\243) 261 672 ra",
       {{text_cell("Dollar"), text_cell("$ (12,345.68)")},
        {text_cell("Yen"), text_cell("¥ (1,234.6)")},
        {text_cell("Pound"), text_cell("-1,234.57 £")}}},
      // In a wide column the signs (and a currency's code) stand far from
      // their amounts, a column of their own as the rows show it.
      {"wide accounting",
       "72 700 moveto (Dollar) show 200 700 moveto ($) show (\\(12,345.68\\)) 320 700 ra "
       "72 686 moveto (Note) show (pending) 320 686 ra "
       "72 672 moveto (Guilder) show 200 672 moveto (ANG) show (12.3) 320 672 ra",
       {{text_cell("Dollar"), text_cell("$ (12,345.68)")},
        {text_cell("Note"), text_cell("pending")},
        {text_cell("Guilder"), text_cell("ANG 12.3")}}},
  };
  for (const auto& [name, body, rows] : cases) expect_page_rows(name, setup + body, rows);
}

// A paragraph beside a table, its lines level with the table's rows: the
// paragraph is read as its own block, before the table, its lines not
// spliced with the rows.
TEST(ExtractPdfTables, ReadsRunningTextBesideATableAsItsOwnBlock) {
  expect_page_rows("beside",
                   "/Helvetica findfont 10 scalefont setfont "
                   "/ra { /y exch def /x exch def dup stringwidth pop x exch sub y moveto show } def "
                   // The paragraph wrapped at x = 260, word by word.
                   "/y 700 def 72 y moveto "
                   "[(The) (region) (plans) (to) (spend) (most) (of) (its) (budget) (over) (the) (next) (years) (on) "
                   "(the) (new) (rail) (projects) (to) (come,) (as) (the) (table) (beside) (this) (text) (shows,) "
                   "(and) (the) (rest) (on) (roads) (and) (buses.)] { "
                   "dup stringwidth pop currentpoint pop add 260 gt { /y y 14 sub def 72 y moveto } if "
                   "show currentpoint pop 260 lt { ( ) show } if } forall "
                   "(2024) 380 700 ra (2025e) 430 700 ra (2026e) 480 700 ra (2027e) 530 700 ra "
                   "300 686 moveto (Rail) show (1.2) 380 686 ra (1.4) 430 686 ra (1.7) 480 686 ra (2.1) 530 686 ra "
                   "300 672 moveto (Roads) show (0.8) 380 672 ra (0.7) 430 672 ra (0.7) 480 672 ra (0.6) 530 672 ra "
                   "300 658 moveto (Buses) show (0.3) 380 658 ra (0.3) 430 658 ra (0.4) 480 658 ra (0.4) 530 658 ra",
                   {
                       {text_cell("The region plans to spend most of its")},
                       {text_cell("budget over the next years on the new rail")},
                       {text_cell("projects to come, as the table beside this")},
                       {text_cell("text shows, and the rest on roads and")},
                       {text_cell("buses.")},
                       {EmptyCell{}, number_cell(2024), text_cell("2025e"), text_cell("2026e"), text_cell("2027e")},
                       {text_cell("Rail"), number_cell(1.2), number_cell(1.4), number_cell(1.7), number_cell(2.1)},
                       {text_cell("Roads"), number_cell(0.8), number_cell(0.7), number_cell(0.7), number_cell(0.6)},
                       {text_cell("Buses"), number_cell(0.3), number_cell(0.3), number_cell(0.4), number_cell(0.4)},
                   });
}

// Narrow columns as a spreadsheet prints them: a label that ends a sliver
// of a point before the numbers of the next column start, one that the
// printer clips at the edge of its cell, the last letter left showing
// running on under the number beside it or past where the next column's
// numbers start, and a value whose text ends half
// a point before the next cell's, each cell's text an object of its own.
// Each is a cell of its own.
TEST(ExtractPdfTables, CellsOfNarrowColumnsPartWhereTheNextBegins) {
  const std::string setup =
      "/Helvetica findfont 10 scalefont setfont "
      // Where the numbers start: 0.15 pt after the longest label ends.
      "/x0 72 (MULTINOMIAL) stringwidth pop add 0.15 add def "
      "/at { /y exch def x0 y moveto show } def ";
  const std::vector<std::tuple<std::string, std::string, std::vector<SheetRow>>> cases{
      {"sliver",
       "72 700 moveto (CEILING) show (1.0471975512) 700 at "
       "72 686 moveto (MULTINOMIAL) show "
       "x0 (1.0471975512) stringwidth pop add (2450448) stringwidth pop sub 686 moveto (2450448) show "
       "72 672 moveto (ACOS) show (0.5235987756) 672 at",
       {{text_cell("CEILING"), number_cell(1.0471975512)},
        {text_cell("MULTINOMIAL"), number_cell(2450448)},
        {text_cell("ACOS"), number_cell(0.5235987756)}}},
      // The clip ends 0.1 pt before the numbers; half of the sixth M shows.
      {"clipped",
       "72 700 moveto (ACOS) show (1.0471975512) 700 at "
       "gsave 72 680 x0 0.1 sub 72 sub 20 rectclip "
       "x0 0.1 sub (M) stringwidth pop 5.5 mul sub 686 moveto (MMMMMMMMMMMM) show grestore "
       "(3.1780538303) 686 at "
       "72 672 moveto (ATAN) show (1.1071487178) 672 at",
       {{text_cell("ACOS"), number_cell(1.0471975512)},
        {text_cell("MMMMMM"), number_cell(3.1780538303)},
        {text_cell("ATAN"), number_cell(1.1071487178)}}},
      // The same clipped label with its number far off to the right: what
      // shows of the sixth M ends at the clip, before the other numbers.
      {"overflowing",
       "72 700 moveto (ACOS) show (1.0471975512) 700 at "
       "gsave 72 680 x0 0.1 sub 72 sub 20 rectclip "
       "x0 0.1 sub (M) stringwidth pop 5.5 mul sub 686 moveto (MMMMMMMMMMMM) show grestore "
       "x0 (1.0471975512) stringwidth pop add (7) stringwidth pop sub 686 moveto (7) show "
       "72 672 moveto (ATAN) show (1.1071487178) 672 at",
       {{text_cell("ACOS"), number_cell(1.0471975512)},
        {text_cell("MMMMMM"), number_cell(7)},
        {text_cell("ATAN"), number_cell(1.1071487178)}}},
  };
  for (const auto& [name, body, rows] : cases) expect_page_rows(name, setup + body, rows);

  // "3.3219280942" in Helvetica 10 is 63.94 points wide.
  std::string content;
  for (const auto& [y, name, value, other] : std::vector<std::tuple<int, std::string, std::string, std::string>>{
           {700, "IMABS", "3.60555128", "2+3j"}, {686, "IMDIV", "3.3219280942", "2+3j"}, {672, "IMSUB", "-2-2j", "4+5j"}})
    content += fmt::format("BT /F1 10 Tf 72 {0} Td ({1}) Tj ET BT /F1 10 Tf 130 {0} Td ({2}) Tj ET "
                           "BT /F1 10 Tf 194.44 {0} Td ({3}) Tj ET ",
                           y, name, value, other);
  expect_rows_of(
      "objects", [&](const test::TempDir& dir) { return test::shown_page_pdf(dir, "objects", content, false); },
      {{text_cell("IMABS"), number_cell(3.60555128), text_cell("2+3j")},
       {text_cell("IMDIV"), number_cell(3.3219280942), text_cell("2+3j")},
       {text_cell("IMSUB"), text_cell("-2-2j"), text_cell("4+5j")}});
}

// PostScript for cells: 10-point text, `(text) x y la` set left at x,
// `(text) x y ra` set right up to x.
const std::string kCellsPs =
    "/Helvetica findfont 10 scalefont setfont "
    "/ra { /y exch def /x exch def dup stringwidth pop x exch sub y moveto show } def "
    "/la { /y exch def /x exch def x y moveto show } def ";

// PostScript that draws each cell of a grid as a box with 0.5-point
// lines: `xs` the columns' edges, `ys` the rows' edges, top first.
std::string ruled_grid(const std::vector<double>& xs, const std::vector<double>& ys) {
  std::string ps = "0.5 setlinewidth ";
  for (double x : xs) ps += fmt::format("{0} {1} moveto {0} {2} lineto stroke ", x, ys.front(), ys.back());
  for (double y : ys) ps += fmt::format("{1} {0} moveto {2} {0} lineto stroke ", y, xs.front(), xs.back());
  return ps;
}

// A border the page draws parts the text on either side of it, however
// near, as a spreadsheet prints its ruled cells: text set a point inside
// the line, a right-aligned number ending a point and a half before it, a
// heading cut off where its cell ends, a row of headings over empty cells
// to fill in, rows set closer than others. A text run on over a line into
// the empty cell beside it is one cell. Text inside one bordered cell
// that wraps, its neighbour centred on its lines, stays one cell; a
// row's text never joins the next row across the line between them.
TEST(ExtractPdfTables, BordersPartWhatTheySeparate) {
  // `(text) x y right lc`: set left at x, cut off at `right`.
  const std::string setup =
      kCellsPs + "/lc { /r exch def /y exch def /x exch def gsave x 1 sub y 4 sub r x sub 1 add 14 rectclip "
                 "x y moveto show grestore } def ";
  const std::vector<std::tuple<std::string, std::string, std::vector<SheetRow>>> cases{
      {"four ruled columns",
       ruled_grid({56.7, 106.5, 184.5, 207.2, 244}, {764, 751.2, 738.4, 725.6, 712.8, 700}) +
           "(Ref.) 57.7 754.3 la (Name) 107.5 754.3 la (Hours) 185.5 754.3 207.2 lc (Fee) 208.2 754.3 la "
           "(5204561/3) 57.7 741.5 la (Mino Jose Maria) 107.5 741.5 la (36) 205.7 741.5 ra (105.04) 242.5 741.5 ra "
           "(77/1) 57.7 728.7 la (Ruiz Ana Belen) 107.5 728.7 la (7) 205.7 728.7 ra (3.5) 242.5 728.7 ra "
           "(9981/2) 57.7 715.9 la (Gomez Perez Luis) 107.5 715.9 la (3.5) 205.7 715.9 ra (1) 242.5 715.9 ra "
           "(120/12) 57.7 703.1 la (Lee Kim Park Jo) 107.5 703.1 la (105) 205.7 703.1 ra (12) 242.5 703.1 ra",
       {{text_cell("Ref."), text_cell("Name"), text_cell("Hour"), text_cell("Fee")},
        {text_cell("5204561/3"), text_cell("Mino Jose Maria"), number_cell(36), number_cell(105.04)},
        {text_cell("77/1"), text_cell("Ruiz Ana Belen"), number_cell(7), number_cell(3.5)},
        {text_cell("9981/2"), text_cell("Gomez Perez Luis"), number_cell(3.5), number_cell(1)},
        {text_cell("120/12"), text_cell("Lee Kim Park Jo"), number_cell(105), number_cell(12)}}},
      {"a form to fill in",
       ruled_grid({56.7, 92, 115, 154, 205}, {764, 751.2, 738.4, 725.6}) +
           "(Date\\(s\\)) 57.7 754.3 la (City) 93 754.3 la (Country) 116 754.3 la (Activities) 155 754.3 la "
           "(12/03) 57.7 741.5 la (Oslo) 93 741.5 la (Norway) 116 741.5 la (Talks) 155 741.5 la",
       {{text_cell("Date(s)"), text_cell("City"), text_cell("Country"), text_cell("Activities")},
        {text_cell("12/03"), text_cell("Oslo"), text_cell("Norway"), text_cell("Talks")}}},
      {"rows set closer",
       ruled_grid({72, 120, 160, 210}, {764, 750, 736, 724.7, 713.4, 699.4, 685.4}) +
           "(Name) 73 754 la (Hours) 158.5 754 ra (Rate) 208.5 754 ra "
           "(Ann) 73 740 la (7) 158.5 740 ra (12.50) 208.5 740 ra (3.5) 158.5 727.5 ra (1) 158.5 716.2 ra "
           "(Bob) 73 703.4 la (2) 158.5 703.4 ra (9.00) 208.5 703.4 ra "
           "(Cy) 73 689.4 la (4) 158.5 689.4 ra (8.00) 208.5 689.4 ra",
       {{text_cell("Name"), text_cell("Hours"), text_cell("Rate")},
        {text_cell("Ann"), number_cell(7), number_cell(12.5)},
        {EmptyCell{}, number_cell(3.5)},
        {EmptyCell{}, number_cell(1)},
        {text_cell("Bob"), number_cell(2), number_cell(9)},
        {text_cell("Cy"), number_cell(4), number_cell(8)}}},
      {"run on into an empty cell",
       ruled_grid({56.7, 113.4, 184.2, 218.2}, {764, 751.2, 738.4, 725.6, 712.8}) +
           "(Item) 57.7 754.3 la (Supplier) 114.4 754.3 la (Price) 185.2 754.3 la "
           "(Hex bolts M8) 57.7 741.5 113.4 lc (Acme Tools) 114.4 741.5 la (3.5) 216.7 741.5 ra "
           "(Steel wire rope 6 mm galvanised) 57.7 728.7 184.2 lc (7) 216.7 728.7 ra "
           "(Nuts M8) 57.7 715.9 la (Fixings Ltd) 114.4 715.9 la (3.5) 216.7 715.9 ra",
       {{text_cell("Item"), text_cell("Supplier"), text_cell("Price")},
        {text_cell("Hex bolts M8"), text_cell("Acme Tools"), number_cell(3.5)},
        {text_cell("Steel wire rope 6 mm galvan"), EmptyCell{}, number_cell(7)},
        {text_cell("Nuts M8"), text_cell("Fixings Ltd"), number_cell(3.5)}}},
      {"an empty column",
       ruled_grid({72, 95, 200, 240}, {712, 698, 684, 670}) +
           "(Pos.) 74 702 la (Designation) 97 702 la (Qty) 238 702 ra "
           "(1) 74 688 la (5) 238 688 ra (2) 74 674 la (12) 238 674 ra",
       {{text_cell("Pos."), text_cell("Designation"), text_cell("Qty")},
        {number_cell(1), EmptyCell{}, number_cell(5)},
        {number_cell(2), EmptyCell{}, number_cell(12)}}},
      {"a wrapped cell",
       ruled_grid({72, 170, 220}, {712, 698, 672, 658}) +
           "(Item) 74 702 la (Hours) 218 702 ra "
           "(Consulting, March) 74 688 la (\\(hours\\)) 74 676 la (12) 218 682 ra "
           "(Design) 74 662 la (4) 218 662 ra",
       {{text_cell("Item"), text_cell("Hours")},
        {text_cell("Consulting, March (hours)"), number_cell(12)},
        {text_cell("Design"), number_cell(4)}}},
  };
  for (const auto& [name, body, rows] : cases) expect_page_rows(name, setup + body, rows);

  // Texts cut off at their cells' edge on every row, each cell's text an
  // object of its own as a spreadsheet draws it, up to the glyph that
  // shows in part: here a space, which the edge cuts short a point before
  // the next cell's text starts.
  std::string content;
  const std::vector<double> xs{56.7, 99.2, 155.8, 184.2}, ys{764, 751.2, 738.4, 725.6, 712.8};
  for (double x : xs) content += fmt::format("q 0.5 w {0} {1} m {0} {2} l S Q ", x, ys.front(), ys.back());
  for (double y : ys) content += fmt::format("q 0.5 w {1} {0} m {2} {0} l S Q ", y, xs.front(), xs.back());
  const auto text = [](double x, double y, const std::string& s) {
    return fmt::format("BT /F1 10 Tf {} {} Td ({}) Tj ET ", x, y, s);
  };
  for (const auto& [y, cut, code, qty] : std::vector<std::tuple<double, std::string, std::string, std::string>>{
           {754.3, "Descripti", "Code", "Qty"}, {741.5, "Stainless ", "HX-20", "4"},
           {728.7, "Brass pad", "PL-7", "2"}, {715.9, "Aluminium", "LD-3", "1"}})
    content += "q 56.7 712.8 42.4 51.2 re W n " + text(57.7, y, cut) + "Q " + text(100.2, y, code) +
               text(183.2 - 5.56 * double(qty.size()), y, qty);
  expect_rows_of(
      "cut off", [&](const test::TempDir& dir) { return test::shown_page_pdf(dir, "cut", content, false); },
      {{text_cell("Descripti"), text_cell("Code"), text_cell("Qty")},
       {text_cell("Stainless"), text_cell("HX-20"), number_cell(4)},
       {text_cell("Brass pad"), text_cell("PL-7"), number_cell(2)},
       {text_cell("Aluminium"), text_cell("LD-3"), number_cell(1)}});
}

// A table nested in a cell of another: the lines drawn between its
// columns part only its own rows, and the outer table's rows read across
// them. The lines of a grid whose cells merge across a column, above and
// under the rows they part, still make the column of every row.
TEST(ExtractPdfTables, NestedTableBordersPartOnlyTheirOwnRows) {
  const std::string setup = kCellsPs + "/seg { moveto lineto stroke } def ";
  const std::vector<std::tuple<std::string, std::string, std::vector<SheetRow>>> cases{
      {"nested",
       ruled_grid({72, 172, 322, 420}, {712, 698, 626, 612}) +
           // The inner table, inside the cell of the second row and column.
           "176 682 318 682 seg 176 668 318 668 seg 176 654 318 654 seg "
           "176 682 176 654 seg 248 682 248 654 seg 318 682 318 654 seg "
           "(Ann) 74 702 la (Bea) 174 702 la (Cid) 324 702 la "
           "(Dan) 74 688 la (Eve) 174 688 la (Gus) 324 688 la "
           "(pear) 180 672 la (quince) 252 672 la (rye) 180 658 la (sage) 252 658 la "
           "(Fay) 174 644 la "
           "(Hal) 74 616 la (Ivy) 174 616 la (Jo) 324 616 la",
       {{text_cell("Ann"), text_cell("Bea"), text_cell("Cid")},
        {text_cell("Dan"), text_cell("Eve"), text_cell("Gus")},
        {EmptyCell{}, text_cell("pear"), text_cell("quince")},
        {EmptyCell{}, text_cell("rye"), text_cell("sage")},
        {EmptyCell{}, text_cell("Fay")},
        {text_cell("Hal"), text_cell("Ivy"), text_cell("Jo")}}},
      {"merged across a column",
       "0.5 setlinewidth 72 712 72 656 seg 230 712 230 656 seg 300 712 300 656 seg 150 698 150 670 seg "
       "72 712 300 712 seg 72 698 300 698 seg 72 684 300 684 seg 72 670 300 670 seg 72 656 300 656 seg "
       "(Title) 74 702 la (Mark) 232 702 la "
       "(ab) 74 688 la (cd) 152 688 la (ef) 232 688 la "
       "(gh) 74 674 la (ij) 152 674 la (kl) 232 674 la "
       "(Total) 74 660 la (9) 298 660 ra",
       {{text_cell("Title"), EmptyCell{}, text_cell("Mark")},
        {text_cell("ab"), text_cell("cd"), text_cell("ef")},
        {text_cell("gh"), text_cell("ij"), text_cell("kl")},
        {text_cell("Total"), EmptyCell{}, number_cell(9)}}},
  };
  for (const auto& [name, body, rows] : cases) expect_page_rows(name, setup + body, rows);
}

// A heading merged over several ruled columns is one box, its text centred
// in it: it is read in the first column of the merge, as the sheet holds
// it, whichever column its middle falls in, and its words stay one cell.
// A frame drawn round a table whose columns are not ruled is no merged
// cell: its centred headings stay over their own columns.
TEST(ExtractPdfTables, MergedHeadingsReadInTheirFirstColumn) {
  const std::string setup = kCellsPs + "/seg { moveto lineto stroke } def " +
                            "/ca { /y exch def /x exch def dup stringwidth pop 2 div x exch sub y moveto show } def ";
  // Columns from 72 to 150, 180, 230, 250, 280 and 350; the heading row
  // (712 to 698) draws no line at 180, 250 or 280.
  const std::string grid =
      "0.5 setlinewidth 72 712 72 656 seg 150 712 150 656 seg 230 712 230 656 seg 350 712 350 656 seg "
      "180 698 180 656 seg 250 698 250 656 seg 280 698 280 656 seg "
      "72 712 350 712 seg 72 698 350 698 seg 72 684 350 684 seg 72 670 350 670 seg 72 656 350 656 seg ";
  const std::vector<std::tuple<std::string, std::string, std::vector<SheetRow>>> cases{
      {"merged headings",
       grid + "(Model) 74 702 la (FENDER) 190 702 ca (SLIDE DOOR) 290 702 ca "
              "(R) 165 688 ca (L) 205 688 ca (F/R) 240 688 ca (F/L) 265 688 ca (R/R) 315 688 ca "
              "(AE86) 74 674 la (1) 165 674 ca (2) 240 674 ca (3) 315 674 ca "
              "(EP91) 74 660 la (4) 205 660 ca (5) 265 660 ca",
       {{text_cell("Model"), text_cell("FENDER"), EmptyCell{}, text_cell("SLIDE DOOR")},
        {EmptyCell{}, text_cell("R"), text_cell("L"), text_cell("F/R"), text_cell("F/L"), text_cell("R/R")},
        {text_cell("AE86"), number_cell(1), EmptyCell{}, number_cell(2), EmptyCell{}, number_cell(3)},
        {text_cell("EP91"), EmptyCell{}, number_cell(4), EmptyCell{}, number_cell(5)}}},
      {"framed, columns not ruled",
       "0.5 setlinewidth 72 712 72 656 seg 350 712 350 656 seg 72 712 350 712 seg 72 698 350 698 seg "
       "72 656 350 656 seg "
       "(Model) 74 702 la (Front) 190 702 ca (Rear) 290 702 ca "
       "(AE86) 74 688 la (1) 190 688 ca (2) 290 688 ca "
       "(EP91) 74 674 la (3) 190 674 ca (4) 290 674 ca "
       "(ST16) 74 660 la (5) 190 660 ca (6) 290 660 ca",
       {{text_cell("Model"), text_cell("Front"), text_cell("Rear")},
        {text_cell("AE86"), number_cell(1), number_cell(2)},
        {text_cell("EP91"), number_cell(3), number_cell(4)},
        {text_cell("ST16"), number_cell(5), number_cell(6)}}},
  };
  for (const auto& [name, body, rows] : cases) expect_page_rows(name, setup + body, rows);
}

// A column the page rules is a column of the table though no row has text
// in it (a page of a sheet whose column is filled on other pages): its
// cells stay, empty, and the columns after it keep their places. A rule
// drawn double, two lines a point or two apart, is one border; the box of
// a form's field, one row high, is no column.
TEST(ExtractPdfTables, RuledColumnsStayWhenEmpty) {
  const std::string setup = kCellsPs + "/seg { moveto lineto stroke } def ";
  const std::vector<std::tuple<std::string, std::string, std::vector<SheetRow>>> cases{
      {"empty on every row",
       ruled_grid({72, 130, 170, 200, 260}, {712, 698, 684, 670}) +
           "(Name) 74 702 la (Qty) 198 702 ra (Note) 202 702 la "
           "(bolt) 74 688 la (5) 198 688 ra (zinc) 202 688 la "
           "(nut) 74 674 la (12) 198 674 ra (steel) 202 674 la",
       {{text_cell("Name"), EmptyCell{}, text_cell("Qty"), text_cell("Note")},
        {text_cell("bolt"), EmptyCell{}, number_cell(5), text_cell("zinc")},
        {text_cell("nut"), EmptyCell{}, number_cell(12), text_cell("steel")}}},
      {"double rule",
       ruled_grid({72, 130, 200, 202, 260}, {712, 698, 684, 670}) +
           "(Name) 74 702 la (Qty) 198 702 ra (Note) 204 702 la "
           "(bolt) 74 688 la (5) 198 688 ra (zinc) 204 688 la "
           "(nut) 74 674 la (12) 198 674 ra (steel) 204 674 la",
       {{text_cell("Name"), text_cell("Qty"), text_cell("Note")},
        {text_cell("bolt"), number_cell(5), text_cell("zinc")},
        {text_cell("nut"), number_cell(12), text_cell("steel")}}},
      {"a field's box",
       "0.5 setlinewidth 120 714 200 714 seg 120 698 200 698 seg 120 714 120 698 seg 200 714 200 698 seg "
       "(Name) 74 702 la (Date) 210 702 la (Ann) 74 688 la (May) 210 688 la",
       {{text_cell("Name"), text_cell("Date")}, {text_cell("Ann"), text_cell("May")}}},
  };
  for (const auto& [name, body, rows] : cases) expect_page_rows(name, setup + body, rows);
}

// PostScript for two tables, one above the other, their columns at
// different places: travel by staff, then a stock list. `first` and
// `second` draw each table's lines (none, a grid, or rules across only).
std::string two_tables(const std::string& first, const std::string& second) {
  return kCellsPs + first + second +
         "(Name) 72 700 la (City) 150 700 la (Days) 250 700 ra (Per person) 340 700 ra "
         "(Kai Larsen) 72 686 la (Bilbao) 150 686 la (34) 250 686 ra (828.54) 340 686 ra "
         "(Ahmed Said) 72 672 la (Utrecht) 150 672 la (3) 250 672 ra (57.93) 340 672 ra "
         "(Eva Novak) 72 658 la (Lyon) 150 658 la (25) 250 658 ra (100.13) 340 658 ra "
         "(Stock list) 72 626 la "
         "(Code) 72 600 la (Item) 112 600 la (In stock) 236 600 ra (Reorder) 256 600 la (Note) 313 600 la "
         "(B-880) 72 586 la (Paper) 112 586 la (401) 236 586 ra (no) 256 586 la (check) 313 586 la "
         "(F-528) 72 572 la (Access point) 112 572 la (27) 236 572 ra (yes) 256 572 la (urgent) 313 572 la "
         "(A-274) 72 558 la (Backup tapes) 112 558 la (270) 236 558 ra (no) 256 558 la (ok) 313 558 la ";
}

// Two tables on one page are each read on their own columns, whatever
// lines they draw: neither is cut at the other's columns, nor are cells
// of one joined where the other has none.
TEST(ExtractPdfTables, TablesOnOnePageEachKeepTheirOwnColumns) {
  const std::string first_grid = ruled_grid({70, 146, 212, 254, 344}, {710, 696, 682, 668, 654});
  const std::string second_grid = ruled_grid({70, 108, 198, 240, 310, 360}, {610, 596, 582, 568, 554});
  // Rules across only: a line over each table, under its heading and under it.
  const std::string first_rules = "0.5 setlinewidth 70 710 moveto 344 710 lineto stroke 70 696 moveto 344 696 lineto "
                                  "stroke 70 654 moveto 344 654 lineto stroke ";
  const std::string second_rules = "0.5 setlinewidth 70 610 moveto 360 610 lineto stroke 70 596 moveto 360 596 lineto "
                                   "stroke 70 554 moveto 360 554 lineto stroke ";
  const std::vector<SheetRow> rows = {
      {text_cell("Name"), text_cell("City"), text_cell("Days"), text_cell("Per person")},
      {text_cell("Kai Larsen"), text_cell("Bilbao"), number_cell(34), number_cell(828.54)},
      {text_cell("Ahmed Said"), text_cell("Utrecht"), number_cell(3), number_cell(57.93)},
      {text_cell("Eva Novak"), text_cell("Lyon"), number_cell(25), number_cell(100.13)},
      {text_cell("Stock list")},
      {text_cell("Code"), text_cell("Item"), text_cell("In stock"), text_cell("Reorder"), text_cell("Note")},
      {text_cell("B-880"), text_cell("Paper"), number_cell(401), text_cell("no"), text_cell("check")},
      {text_cell("F-528"), text_cell("Access point"), number_cell(27), text_cell("yes"), text_cell("urgent")},
      {text_cell("A-274"), text_cell("Backup tapes"), number_cell(270), text_cell("no"), text_cell("ok")},
  };
  for (const auto& [name, first, second] : std::vector<std::tuple<std::string, std::string, std::string>>{
           {"unruled", "", ""},
           {"ruled", first_grid, second_grid},
           {"rules across only", first_rules, second_rules},
           {"ruled above unruled", first_grid, ""},
       })
    expect_page_rows(name, two_tables(first, second), rows);
}

// An invoice: a small table of its details (number, date, customer, due)
// above the table of its items, each on its own columns, and the
// paragraph under them one cell a line.
TEST(ExtractPdfTables, AnInvoiceReadsItsDetailsAndItsItemsApart) {
  expect_page_rows(
      "invoice",
      kCellsPs +
          "(Invoice no.) 72 720 la (INV-2026-0417) 140 720 la (Date) 72 706 la (17 March 2026) 140 706 la "
          "(Customer no.) 72 692 la (C20417) 140 692 la (Due) 72 678 la (30 days) 140 678 la "
          "(Pos.) 72 640 la (Description) 96 640 la (Qty) 290 640 ra (Price) 350 640 ra (VAT) 390 640 ra "
          "(Total) 450 640 ra "
          "(1) 72 626 la (Annual service contract) 96 626 la (1.00) 290 626 ra (250.00) 350 626 ra (9.25%) 390 626 ra "
          "(250.00) 450 626 ra "
          "(2) 72 612 la (Spare parts) 96 612 la (4.00) 290 612 ra (12.50) 350 612 ra (19%) 390 612 ra "
          "(50.00) 450 612 ra "
          "(3) 72 598 la (Travel) 96 598 la (2.00) 290 598 ra (85.00) 350 598 ra (7%) 390 598 ra "
          "(170.00) 450 598 ra "
          "(Payment is due within 30 days of the invoice date.) 72 570 la",
      {{text_cell("Invoice no."), text_cell("INV-2026-0417")},
       {text_cell("Date"), text_cell("17 March 2026")},
       {text_cell("Customer no."), text_cell("C20417")},
       {text_cell("Due"), text_cell("30 days")},
       {text_cell("Pos."), text_cell("Description"), text_cell("Qty"), text_cell("Price"), text_cell("VAT"),
        text_cell("Total")},
       {number_cell(1), text_cell("Annual service contract"), number_cell(1), number_cell(250), text_cell("9.25%"),
        number_cell(250)},
       {number_cell(2), text_cell("Spare parts"), number_cell(4), number_cell(12.5), text_cell("19%"),
        number_cell(50)},
       {number_cell(3), text_cell("Travel"), number_cell(2), number_cell(85), text_cell("7%"), number_cell(170)},
       {text_cell("Payment is due within 30 days of the invoice date.")}});
}

// A row is a record: the lines of its wrapped cells, in one column or
// two, belong to the row whose values they share, whether those stand
// level with the cells' first line, their last or between; in a ruled
// table the rules decide, though every row wraps. Lines of one column
// with no row beside them (an address) stay lines.
TEST(ExtractPdfTables, WrappedCellsJoinTheRowOfTheirValues) {
  const std::vector<SheetRow> remarks = {
      {text_cell("Item"), text_cell("Qty"), text_cell("Amount"), text_cell("Remarks")},
      {text_cell("Bolts"), number_cell(12), number_cell(40.5), text_cell("to be sent if enclosed or not.")},
      {text_cell("Nuts"), number_cell(3), number_cell(9), text_cell("paid in advance")},
  };
  const std::string grid = ruled_grid({72, 150, 190, 250, 360}, {712, 698, 660, 630});
  // `(text) x y la` for each remark line, top down from y, 11.5 apart.
  const auto lines = [](const std::vector<std::string>& texts, double y) {
    std::string ps;
    for (const auto& t : texts) ps += fmt::format("({}) 252 {} la ", t, y), y -= 11.5;
    return ps;
  };
  const std::string head = "(Item) 74 702 la (Qty) 188 702 ra (Amount) 248 702 ra (Remarks) 252 702 la ";
  const std::vector<std::tuple<std::string, std::string, std::vector<SheetRow>>> cases{
      {"ruled, values at the top",
       grid + head + "(Bolts) 74 688 la (12) 188 688 ra (40.50) 248 688 ra " +
           lines({"to be sent", "if enclosed", "or not."}, 688) + "(Nuts) 74 648 la (3) 188 648 ra (9.00) 248 648 ra " +
           lines({"paid in", "advance"}, 648),
       remarks},
      {"ruled, values at the bottom",
       grid + head + "(Bolts) 74 665 la (12) 188 665 ra (40.50) 248 665 ra " +
           lines({"to be sent", "if enclosed", "or not."}, 688) + "(Nuts) 74 636.5 la (3) 188 636.5 ra (9.00) 248 636.5 ra " +
           lines({"paid in", "advance"}, 648),
       remarks},
      {"unruled, the first column and the last wrapped, values at the top",
       "(Chen Wei Trading) 72 760 la (25 Harbour Road) 72 748.5 la (Utrecht) 72 737 la "
       "(Item) 74 702 la (Qty) 188 702 ra (Amount) 248 702 ra (Remarks) 252 702 la "
       "(Consulting,) 74 684 la (12) 188 684 ra (1,200.00) 248 684 ra (billed) 252 684 la "
       "(March) 74 672.5 la (monthly) 252 672.5 la (as agreed) 252 661 la "
       "(Design) 74 643 la (4) 188 643 ra (400.00) 248 643 ra (none) 252 643 la "
       "(Travel) 74 625 la (1) 188 625 ra (85.50) 248 625 ra",
       {{text_cell("Chen Wei Trading")},
        {text_cell("25 Harbour Road")},
        {text_cell("Utrecht")},
        {text_cell("Item"), text_cell("Qty"), text_cell("Amount"), text_cell("Remarks")},
        {text_cell("Consulting, March"), number_cell(12), number_cell(1200), text_cell("billed monthly as agreed")},
        {text_cell("Design"), number_cell(4), number_cell(400), text_cell("none")},
        {text_cell("Travel"), number_cell(1), number_cell(85.5)}}},
      {"unruled, values at the bottom",
       "(Item) 74 702 la (Qty) 188 702 ra (Amount) 248 702 ra (Remarks) 252 702 la "
       "(billed) 252 684 la (Consulting,) 74 672.5 la (monthly) 252 672.5 la "
       "(March) 74 661 la (12) 188 661 ra (1,200.00) 248 661 ra (as agreed) 252 661 la "
       "(Design) 74 643 la (4) 188 643 ra (400.00) 248 643 ra (none) 252 643 la "
       "(Travel) 74 625 la (1) 188 625 ra (85.50) 248 625 ra",
       {{text_cell("Item"), text_cell("Qty"), text_cell("Amount"), text_cell("Remarks")},
        {text_cell("Consulting, March"), number_cell(12), number_cell(1200), text_cell("billed monthly as agreed")},
        {text_cell("Design"), number_cell(4), number_cell(400), text_cell("none")},
        {text_cell("Travel"), number_cell(1), number_cell(85.5)}}},
  };
  for (const auto& [name, body, rows] : cases) expect_page_rows(name, kCellsPs + body, rows);
}

// Without borders: a cell that wraps, its neighbours centred on its two
// lines, is one cell; a heading of several lines over its column is one;
// so is one of three lines set on its row's foot, evenly spaced as a
// list is; the lines of a paragraph under the table, its words set apart one by
// one as justified text is, are rows of one cell, not cut at the table's
// columns, two spaces after a full stop and all, and so are those of a
// line justified so wide that its word gaps are as wide as cells'.
TEST(ExtractPdfTables, WrappedCellsHeadingsAndParagraphsStayWhole) {
  const std::string setup = kCellsPs +
      // Words one by one from x, each gap `g` wide: /words [..] x y g
      "/words { /g exch def /y exch def /x exch def { x y moveto dup show stringwidth pop x add g add /x exch def } forall } def ";
  const std::vector<std::tuple<std::string, std::string, std::vector<SheetRow>>> cases{
      {"invoice",
       "(Description) 72 700 la (Qty) 300 700 ra (Amount) 400 700 ra "
       "(Design work) 72 686 la (4) 300 686 ra (400.00) 400 686 ra "
       "(Consulting, March) 72 672 la (\(hours\)) 72 660 la (12) 300 666 ra (1,200.00) 400 666 ra "
       "(Travel) 72 646 la (1) 300 646 ra (85.50) 400 646 ra "
       "[(Payment) (is) (due) (within) (30) (days) (of) (the) (invoice) (date.)] 72 620 2.9 words "
       "[(Please) (pay) (by) (bank)] x 2.9 add 620 2.9 words "
       "[(transfer) (to) (sort) (code) (20-45-77,) (account) (12345678,) (quoting) (the)] 72 608 2.9 words "
       "(invoice number.) 72 596 la",
       {{text_cell("Description"), text_cell("Qty"), text_cell("Amount")},
        {text_cell("Design work"), number_cell(4), number_cell(400)},
        {text_cell("Consulting, March (hours)"), number_cell(12), number_cell(1200)},
        {text_cell("Travel"), number_cell(1), number_cell(85.5)},
        {text_cell("Payment is due within 30 days of the invoice date. Please pay by bank")},
        {text_cell("transfer to sort code 20-45-77, account 12345678, quoting the")},
        {text_cell("invoice number.")}}},
      {"justified",
       "(Item) 72 700 la (Qty) 300 700 ra (Amount) 400 700 ra "
       "(Design work) 72 686 la (4) 300 686 ra (400.00) 400 686 ra "
       "(Travel) 72 672 la (1) 300 672 ra (85.50) 400 672 ra "
       "[(Prices) (include) (all) (taxes) (and) (the) (cost) (of)] 72 648 16 words "
       "[(delivery) (to) (any) (address) (in) (the) (country) (named) (above,) (within)] 72 636 4.5 words "
       "(ten days.) 72 624 la",
       {{text_cell("Item"), text_cell("Qty"), text_cell("Amount")},
        {text_cell("Design work"), number_cell(4), number_cell(400)},
        {text_cell("Travel"), number_cell(1), number_cell(85.5)},
        {text_cell("Prices include all taxes and the cost of")},
        {text_cell("delivery to any address in the country named above, within")},
        {text_cell("ten days.")}}},
      {"two-line heading",
       "(Current) 250 712 ra (Unit) 330 712 ra "
       "(Fund) 72 700 la (Number of) 250 700 ra (Price) 330 700 ra "
       "(Growth) 72 684 la (1,204.50) 250 684 ra (2.15) 330 684 ra "
       "(Income) 72 670 la (310.00) 250 670 ra (1.02) 330 670 ra "
       "(Bonds) 72 656 la (88.25) 250 656 ra (0.99) 330 656 ra",
       {{text_cell("Fund"), text_cell("Current Number of"), text_cell("Unit Price")},
        {text_cell("Growth"), number_cell(1204.5), number_cell(2.15)},
        {text_cell("Income"), number_cell(310), number_cell(1.02)},
        {text_cell("Bonds"), number_cell(88.25), number_cell(0.99)}}},
      {"three-line heading",
       "(Current) 250 724 ra (Number of) 250 712 ra "
       "(Fund) 72 700 la (Shares/Units) 250 700 ra (Price) 330 700 ra "
       "(Growth) 72 684 la (1,204.50) 250 684 ra (2.15) 330 684 ra "
       "(Income) 72 670 la (310.00) 250 670 ra (1.02) 330 670 ra",
       {{text_cell("Fund"), text_cell("Current Number of Shares/Units"), text_cell("Price")},
        {text_cell("Growth"), number_cell(1204.5), number_cell(2.15)},
        {text_cell("Income"), number_cell(310), number_cell(1.02)}}},
  };
  for (const auto& [name, body, rows] : cases) expect_page_rows(name, setup + body, rows);
}

// A row is a record of the page's own rows: lines set a row apart stay
// rows, though some of their cells are empty. Blocks of a sheet's page a
// few blank rows apart tell no distance between rows, so rows of figures
// in one stay rows, and so does a list down a column beside a block far
// under the heading of its page. Figures do not wrap: a row of headings
// set a little off its label's line, as near the figures under it as a
// cell's next line, is a row of its own.
TEST(ExtractPdfTables, RowsOfFiguresAndListsStayRows) {
  const std::vector<std::tuple<std::string, std::string, std::vector<SheetRow>>> cases{
      {"blocks of figures blank rows apart",
       "(Item) 72 700 la (Plan) 200 700 ra (Actual) 260 700 ra (Note) 280 700 la "
       "(-5) 200 650 ra (-7) 260 650 ra "
       "(6) 200 637.25 ra (-4) 260 637.25 ra "
       "(Total) 72 450 la (1) 200 450 ra (-11) 260 450 ra (checked) 280 450 la "
       "(Items) 72 250 la (2) 200 250 ra (2) 260 250 ra (ok) 280 250 la",
       {{text_cell("Item"), text_cell("Plan"), text_cell("Actual"), text_cell("Note")},
        {EmptyCell{}, number_cell(-5), number_cell(-7)},
        {EmptyCell{}, number_cell(6), number_cell(-4)},
        {text_cell("Total"), number_cell(1), number_cell(-11), text_cell("checked")},
        {text_cell("Items"), number_cell(2), number_cell(2), text_cell("ok")}}},
      {"headings a little off their label's line",
       "(Schedule) 72 540 la (1.33) 230 540 ra (1.34) 310 540 ra (0.09) 390 540 ra (0.11) 470 540 ra "
       "(0.1) 550 540 ra "
       "(Annuities) 72 508 la (rate) 390 510 ra (nper) 470 510 ra (pmt) 550 510 ra "
       "(FV) 72 495 la (2,581.40) 230 495 ra (6%) 390 495 ra (10) 470 495 ra (-200) 550 495 ra "
       "(IPMT) 72 480 la (22.41) 230 480 ra (10%) 390 480 ra (3) 470 480 ra (-100) 550 480 ra "
       "(ISPMT) 72 465 la (64.81) 230 465 ra (12%) 390 465 ra (4) 470 465 ra (-50) 550 465 ra",
       {{text_cell("Schedule"), number_cell(1.33), number_cell(1.34), number_cell(0.09), number_cell(0.11),
         number_cell(0.1)},
        {text_cell("Annuities"), EmptyCell{}, EmptyCell{}, text_cell("rate"), text_cell("nper"), text_cell("pmt")},
        {text_cell("FV"), number_cell(2581.4), EmptyCell{}, text_cell("6%"), number_cell(10), number_cell(-200)},
        {text_cell("IPMT"), number_cell(22.41), EmptyCell{}, text_cell("10%"), number_cell(3), number_cell(-100)},
        {text_cell("ISPMT"), number_cell(64.81), EmptyCell{}, text_cell("12%"), number_cell(4), number_cell(-50)}}},
      {"a list beside a block far under its heading",
       "(Column Width) 206 720 la (Normal) 307 720 la (Double) 357 720 la "
       "(Forms) 156 350 la (One) 307 350 la "
       "(Two) 307 337.25 la",
       {{text_cell("Column Width"), text_cell("Normal"), text_cell("Double")},
        {text_cell("Forms"), text_cell("One")},
        {EmptyCell{}, text_cell("Two")}}},
  };
  for (const auto& [name, body, rows] : cases) expect_page_rows(name, kCellsPs + body, rows);
}

// Running text outside tables is one cell a line, read as a person reads
// it: a paper set in two columns, their lines level across the page, gives
// the title, then the left column's lines, then the right one's, not rows
// pairing a line of one with the unrelated line of the other; a line of a
// paragraph justified so wide, before a short line, that its word gaps are
// as wide as cells' stays one cell, in a column or across the page.
TEST(ExtractPdfTables, RunningTextReadsOneCellALine) {
  const std::string setup = kCellsPs +
      // Words one by one from x, each gap `g` wide: /words [..] x y g
      "/words { /g exch def /y exch def /x exch def { x y moveto dup show stringwidth pop x add g add /x exch def } forall } def ";
  const std::vector<std::string> left{"Tables printed in reports are read back", "by finding the columns that their rows",
                                      "share, and the gaps between them.", "Running text is set in lines of words",
                                      "that fill the width of the column and", "wrap at its edge, one after another."};
  const std::vector<std::string> right{"A paper set in two columns has lines", "level with each other across the page,",
                                       "but each column is read on its own from", "the top down, and only then the next.",
                                       "Its lines are no rows of a table and", "their words are no cells of one either."};
  std::string paper = "(A paper in two columns under a title that runs across the whole of the page) 72 730 la ";
  std::vector<SheetRow> paper_rows{{text_cell("A paper in two columns under a title that runs across the whole of the page")}};
  for (const auto* column : {&left, &right})
    for (size_t i = 0; i < column->size(); ++i) {
      paper += fmt::format("({}) {} {} la ", (*column)[i], column == &left ? 72 : 330, 700 - 14 * int(i));
      paper_rows.push_back({text_cell((*column)[i])});
    }
  const std::string wide =
      "[(Apache) (License) (Version) (2.0,) (January) (2004)] {} 700 20.26 words (http://www.example.org/licenses/) {} 688 la "
      "(Terms and conditions for the use, reproduction and the making) {} 676 la "
      "(of copies, as they were all set down by the authors themselves.) {} 664 la ";
  const std::vector<SheetRow> wide_rows{{text_cell("Apache License Version 2.0, January 2004")},
                                        {text_cell("http://www.example.org/licenses/")},
                                        {text_cell("Terms and conditions for the use, reproduction and the making")},
                                        {text_cell("of copies, as they were all set down by the authors themselves.")}};
  std::vector<SheetRow> both_rows = wide_rows;
  for (const auto& line : right) both_rows.push_back({text_cell(line)});
  std::string both = fmt::format(fmt::runtime(wide), 72, 72, 72, 72);
  for (size_t i = 0; i < right.size(); ++i) both += fmt::format("({}) 380 {} la ", right[i], 700 - 12 * int(i));
  const std::vector<std::tuple<std::string, std::string, std::vector<SheetRow>>> cases{
      {"two-column paper", paper, paper_rows},
      {"a line set wide", fmt::format(fmt::runtime(wide), 72, 72, 72, 72), wide_rows},
      {"a line set wide in a column", both, both_rows},
      // Beside a table's numbers, its wrapped descriptions read as text
      // too: the table stays whole.
      {"descriptions beside numbers",
       "(Cost service session spare) 72 700 la (report cleaning installation) 72 688 la (37) 300 694 ra "
       "(6,481.51) 400 694 ra (Session access paper access) 72 672 la (with extra cleaning) 72 660 la (25) 300 666 ra "
       "(671.95) 400 666 ra (Warranty support upgrade) 72 644 la (report) 72 632 la (7) 300 638 ra (6,912.95) 400 638 ra "
       "(Extension contract delivery) 72 616 la (renewal expenses remote) 72 604 la (23) 300 610 ra "
       "(3,737.10) 400 610 ra (Access parts) 72 588 la (17) 300 588 ra (5,389.25) 400 588 ra "
       "(Stock travel) 72 572 la (6) 300 572 ra (7,443.75) 400 572 ra",
       {{text_cell("Cost service session spare report cleaning installation"), number_cell(37), number_cell(6481.51)},
        {text_cell("Session access paper access with extra cleaning"), number_cell(25), number_cell(671.95)},
        {text_cell("Warranty support upgrade report"), number_cell(7), number_cell(6912.95)},
        {text_cell("Extension contract delivery renewal expenses remote"), number_cell(23), number_cell(3737.1)},
        {text_cell("Access parts"), number_cell(17), number_cell(5389.25)},
        {text_cell("Stock travel"), number_cell(6), number_cell(7443.75)}}},
  };
  for (const auto& [name, body, rows] : cases) expect_page_rows(name, setup + body, rows);
}

}  // namespace
}  // namespace velk
