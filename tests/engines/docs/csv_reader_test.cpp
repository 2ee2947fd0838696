// Delimited text through read_spreadsheet: decoding, the separator choice,
// quoting and the cells made of the fields.
#include <gtest/gtest.h>

#include "engines/office/csv_reader.h"
#include "engines/office/spreadsheet_reader.h"
#include "support/test_support.h"

namespace velk {
namespace {

Cell T(std::string s) { return text_cell(std::move(s)); }
Cell N(double v) { return number_cell(v); }
const Cell E = EmptyCell{};

TEST(ReadDelimitedText, ReadsTheCellsOfEachCase) {
  struct Case {
    std::string name;  // file name, for the sheet name and the extension
    std::string bytes;
    std::vector<SheetRow> rows;
  };
  const std::vector<Case> cases = {
      {"data.csv", "", {}},
      {"data.csv", "\xEF\xBB\xBF", {}},
      {"semi.csv", "name;qty;price\nx;2;3.5\n", {{T("name"), T("qty"), T("price")}, {T("x"), N(2), N(3.5)}}},
      // One comma and one semicolon: the tie goes to the comma.
      {"tie.csv", "a,b;c\n", {{T("a"), T("b;c")}}},
      // One TAB, two pipes: the pipe; one of each: the TAB.
      {"pipe.csv", "a\tb|c|d\n", {{T("a\tb"), T("c"), T("d")}}},
      {"tab.csv", "a\tb|c\n", {{T("a"), T("b|c")}}},
      // An empty first line: split at commas whatever follows.
      {"blank.csv", "\na;b\tc,d\n", {{T("a;b\tc"), T("d")}}},
      // The rows decide, quoted parts kept whole: a comma inside a quoted
      // header, or commas in the text of a ";" file, do not split it.
      {"quotedhead.csv", "\"Price, EUR\";Name\n12,50;Apple\n3,75;Pear\n",
       {{T("Price, EUR"), T("Name")}, {N(12.5), T("Apple")}, {N(3.75), T("Pear")}}},
      {"textcommas.csv", "Anna;hello, world, again\nBen;ok\n",
       {{T("Anna"), T("hello, world, again")}, {T("Ben"), T("ok")}}},
      // The extension implies no separator.
      {"report.tsv", "a,b,c\td\n", {{T("a"), T("b"), T("c\td")}}},
      // Carriage returns alone: the first line is the whole text, and every
      // CR still ends a record.
      {"mac.csv", "a;b\r1;2\r", {{T("a"), T("b")}, {N(1), N(2)}}},
      {"crlf.csv", "a,b\r\n1,2\r\n", {{T("a"), T("b")}, {N(1), N(2)}}},
      // One stray E9 byte makes the whole file western Windows text: 80 is
      // the euro sign; a UTF-8 mark before it is dropped.
      {"latin.csv", "caf\xE9,\x80\n\xC3\xA9\n", {{T("caf\u00e9"), T("\u20ac")}, {T("\u00c3\u00a9")}}},
      {"bomlatin.csv", "\xEF\xBB\xBFx,\xE9\n", {{T("x"), T("\u00e9")}}},
      {"utf8.csv", "\xEF\xBB\xBFna\xC3\xAFve,1\n", {{T("na\u00efve"), N(1)}}},
      // Empty lines make no row, a line of spaces one Empty cell, short
      // records shorter rows.
      {"lines.csv", "a,b,c\n\n   \n1\n\r\n", {{T("a"), T("b"), T("c")}, {E}, {N(1)}}},
      // Doubled quotes, separators and line breaks inside quotes, text after
      // a closing quote, a quote inside an unquoted field.
      {"quotes.csv",
       "\"\"\"b\"\"\",\"x,y\",\"l1\nl2\"\n\"ab\"cd,e\"f\"g,\"\"\n\"open",
       {{T("\"b\""), T("x,y"), T("l1\nl2")}, {T("abcd"), T("e\"f\"g"), E}, {T("open")}}},
      // Numbers are read between spaces by the one cell rule; a text keeps
      // its spaces, as a quoted field holds them.
      {"nums.csv", " 12 ,1,234,007\n", {{N(12), N(1), N(234), T("007")}}},
      {"spaces.csv", "code;name\n\" 007 \";\"  Gen\xE8ve \"; 12 \n",
       {{T("code"), T("name")}, {T(" 007 "), T("  Gen\u00e8ve "), N(12)}}},
      // UTF-16, marked or not, either byte order: quotes, separators and
      // rows as in UTF-8; a trailing odd byte is a replacement character.
      {"le.csv", std::string("\xFF\xFE" "n\0;\0b\0;\0\"\0" "1\0,\0" "5\0\"\0\n\0\xDF\0", 24),
       {{T("n"), T("b"), N(1.5)}, {T("\u00df")}}},
      {"be.csv", std::string("\xFE\xFF\0x\0,\0\"\0a\0,\0b\0\"\0\n\x01\x00\xD8", 21),
       {{T("x"), T("a,b")}, {T("\u0100\ufffd")}}},
      {"le16.csv", std::string("n\0;\0b\0;\0\"\0" "1\0,\0" "5\0\"\0\n\0\xDF\0", 22),
       {{T("n"), T("b"), N(1.5)}, {T("\u00df")}}},
      {"be16.csv", std::string("\0x\0,\0\"\0a\0,\0b\0\"\0\n\x04\x10", 18), {{T("x"), T("a,b")}, {T("\u0410")}}},
      // Sixteen digits and more stay as written.
      {"ids.csv", "id,n\n9999999999999999,12345678901234567890\n", {{T("id"), T("n")}, {T("9999999999999999"), T("12345678901234567890")}}},
      // A ";" file writes its decimals with a comma, and may group by dots;
      // dot groups alone are ambiguous and stay as written.
      {"comma.csv", "p;q;r;s;t;u\n1,50;1.234,5;-0,25;1.234;2.5;1,2,3\n",
       {{T("p"), T("q"), T("r"), T("s"), T("t"), T("u")},
        {N(1.5), N(1234.5), N(-0.25), T("1.234"), N(2.5), T("1,2,3")}}},
      // In a comma file a comma only groups thousands: "1,50" stays text.
      {"point.csv", "a,\"1,50\",\"1,234.5\",\"12,345,678\",\"1234,567\"\n",
       {{T("a"), T("1,50"), N(1234.5), N(12345678), T("1234,567")}}},
  };
  for (const auto& c : cases) {
    test::TempDir dir;
    test::write_file(dir / c.name, c.bytes);
    auto r = read_spreadsheet(dir / c.name);
    ASSERT_TRUE(r.ok()) << c.name << ": " << r.error().text();
    ASSERT_EQ(r->size(), 1u) << c.name;
    const std::string stem = c.name.substr(0, c.name.rfind('.'));
    EXPECT_EQ((*r)[0].name, stem);
    EXPECT_EQ((*r)[0].rows, c.rows) << c.name << ": " << testing::PrintToString(c.bytes);
    // The fields counted as the file streams are the cells it gives.
    uint64_t cells = 0;
    for (const auto& row : c.rows) cells += row.size();
    auto streamed = count_csv_file_fields(dir / c.name);
    ASSERT_TRUE(streamed) << c.name << ": " << streamed.error().text();
    EXPECT_EQ(*streamed, std::optional<uint64_t>(cells)) << c.name;
  }
}

// Counted as the file streams in pieces of a MiB: quotes, separators and
// line ends across a piece's end, the wide encodings by their code units;
// no count where the bytes alone cannot tell a separator from half a
// character. The reader gives the cells either way, and refuses a file of
// more cells than asked before it reads it whole, in the same words.
TEST(ReadDelimitedText, CountsTheFieldsOfALargeFileAsItStreams) {
  std::string spanning = "x,\"";
  while (spanning.size() < (size_t(3) << 20) / 2) spanning += "a\nb,c;";
  spanning += "\"\n1,2\r\n\n3\n";
  struct Case {
    const char* name;
    std::string bytes;
    std::optional<uint64_t> fields;
  };
  const Case cases[] = {
      {"spanning.csv", spanning, 5},
      {"spanning16.csv", test::encoded(spanning, "UTF-16LE"), 5},
      {"spanning16be.csv", "\xFE\xFF" + test::encoded(spanning, "UTF-16BE"), 5},
      {"spanning32.csv", test::encoded(spanning, "UTF-32LE"), 5},
      {"bom.csv", "\xEF\xBB\xBF\n" + spanning, 5},
      {"sjis.csv", test::encoded("\u30dd\u30a4\u30f3\u30c8|1\n\u30c6\u30b9\u30c8|2\n", "SHIFT_JIS"), std::nullopt},
      {"jis.csv", test::encoded("\u65e5\u672c,1\n\u8a9e,2\n", "ISO-2022-JP"), std::nullopt},
  };
  test::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::write_file(dir / c.name, c.bytes);
    auto streamed = count_csv_file_fields(dir / c.name);
    ASSERT_TRUE(streamed) << streamed.error().text();
    EXPECT_EQ(*streamed, c.fields);
    auto read = read_spreadsheet(dir / c.name);
    ASSERT_TRUE(read) << read.error().text();
    // Two records of two fields each where the bytes could not tell.
    EXPECT_EQ((*read)[0].rows.cell_count(), c.fields.value_or(4));
    if (c.fields) {
      auto refused = read_spreadsheet(dir / c.name, 4);
      ASSERT_FALSE(refused);
      EXPECT_EQ(refused.error().text(), "Unsupported or damaged file: this spreadsheet is too big (5 cells; up to 4)");
    }
  }
  auto missing = count_csv_file_fields(dir / "missing.csv");
  EXPECT_FALSE(missing);
}

TEST(ReadDelimitedText, ExtensionInAnyCaseAndMissingFile) {
  test::TempDir dir;
  test::write_file(dir / "Upper.CSV", "a|b\n");
  auto r = read_spreadsheet(dir / "Upper.CSV");
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ((*r)[0].rows, (std::vector<SheetRow>{{T("a"), T("b")}}));
  auto missing = read_spreadsheet(dir / "missing.csv");
  ASSERT_FALSE(missing.ok());
  EXPECT_FALSE(missing.error().is(AppError::Kind::UnsupportedFile)) << missing.error().text();
}

}  // namespace
}  // namespace velk
