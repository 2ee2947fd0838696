// The spreadsheet writers: CSV bytes, sheet names, the ODS package and
// content, the XLSX workbook as a spreadsheet program reads it.
#include <gtest/gtest.h>

#include <sstream>

#include "engines/office/sheet_dates.h"
#include "engines/office/sheet_writers.h"
#include "engines/office/spreadsheet_reader.h"
#include "support/test_support.h"

namespace velk {
namespace {
namespace fs = std::filesystem;

// An entry of a ZIP package as unzip prints it.
std::string zip_entry(const fs::path& zip, const std::string& name) {
  return test::run_shell("unzip -p " + test::shell_quote(zip.string()) + " " + test::shell_quote(name)).out;
}

// Entry names in archive order.
std::vector<std::string> zip_names(const fs::path& zip) {
  auto r = test::run_shell("zipinfo -1 " + test::shell_quote(zip.string()));
  std::vector<std::string> out;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

TEST(WriteCsv, QuotesOnlyWhereNeededAndMarksEmptyRecords) {
  test::TempDir dir;
  const std::vector<SheetRow> rows = {
      {text_cell("a"), number_cell(1.5)},
      {text_cell("x,y")},
      {text_cell("say \"hi\""), EmptyCell{}, bool_cell(true)},
      {},
      {EmptyCell{}},
      {text_cell("line\nbreak"), text_cell("cr\r")},
  };
  ASSERT_TRUE(write_csv(rows, dir / "t.csv").ok());
  EXPECT_EQ(test::read_file(dir / "t.csv"),
            "\xEF\xBB\xBF"
            "a,1.5\n\"x,y\"\n\"say \"\"hi\"\"\",,TRUE\n\"\"\n\"\"\n\"line\nbreak\",\"cr\r\"\n");
  auto r = write_csv(rows, dir / "missing" / "t.csv");
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().is(AppError::Kind::Io)) << r.error().text();
}

TEST(SanitizeSheetName, DropsForbiddenCharactersCutsAndMakesUnique) {
  auto names = [](std::vector<std::string> in) {
    std::vector<Sheet> sheets;
    for (auto& n : in) sheets.push_back({n, {}});
    return sanitize_sheet_name(sheets);
  };
  EXPECT_EQ(names({"Q1/Q2 [final]"}), std::vector<std::string>{"Q1Q2 final"});
  EXPECT_EQ(names({std::string(40, 'x')}), std::vector<std::string>{std::string(31, 'x')});
  EXPECT_EQ(names({"Data", "DATA", "data"}), (std::vector<std::string>{"Data", "DATA (2)", "data (2) (3)"}));
  EXPECT_EQ(names({"a", "b", "c", "d", "  ", "*?"}),
            (std::vector<std::string>{"a", "b", "c", "d", "Sheet5", "Sheet6"}));
  const std::string long31(31, 'L');
  EXPECT_EQ(names({long31, long31, long31}),
            (std::vector<std::string>{long31, std::string(27, 'L') + " (2)", std::string(27, 'L') + " (3)"}));
  // Characters, not bytes, are counted.
  EXPECT_EQ(names({std::string(20, 'a') + "\u00fc\u00fc\u00fc\u00fc\u00fc\u00fc\u00fc\u00fc\u00fc\u00fc\u00fc\u00fc"}),
            std::vector<std::string>{std::string(20, 'a') + "\u00fc\u00fc\u00fc\u00fc\u00fc\u00fc\u00fc\u00fc\u00fc\u00fc\u00fc"});
}

TEST(XmlEscape, EscapesMarkupAndDropsControlCharacters) {
  EXPECT_EQ(xml_escape("a < b & c > \"d\" 'e'"), "a &lt; b &amp; c &gt; &quot;d&quot; 'e'");
  EXPECT_EQ(xml_escape("a\fb\x01\tc\nd\re\u00fc"), "ab\tc\nd\re\u00fc");
}

TEST(WriteOdsContent, WritesEachKindOfCell) {
  const std::vector<Sheet> sheets = {
      {"P&L", {{text_cell("a < b & c"), number_cell(3), number_cell(2.5)}, {EmptyCell{}, bool_cell(true)}}},
      {"Empty", {}},
      {"Space", {{text_cell("  two  spaces\ttab\r\nline\rcr\n end")}}},
  };
  const std::string xml = write_ods_content(sheets);
  EXPECT_EQ(xml.find('\n'), std::string::npos);
  for (const char* piece : {
           "<table:table table:name=\"P&amp;L\"><table:table-row>",
           "<table:table-cell office:value-type=\"string\"><text:p>a &lt; b &amp; c</text:p></table:table-cell>",
           "<table:table-cell office:value-type=\"float\" office:value=\"3\"><text:p>3</text:p></table:table-cell>",
           "office:value=\"2.5\"><text:p>2.5</text:p>",
           "<table:table-row><table:table-cell/><table:table-cell office:value-type=\"boolean\" "
           "office:boolean-value=\"true\"><text:p>TRUE</text:p></table:table-cell></table:table-row>",
           "<table:table table:name=\"Empty\"><table:table-row><table:table-cell/></table:table-row></table:table>",
           // White space as written: OpenDocument would fold it in character data.
           // A text of several lines wraps, a paragraph a line, so it prints on as many.
           "<table:table-cell table:style-name=\"ce-wrap\" office:value-type=\"string\">"
           "<text:p><text:s/><text:s/>two <text:s/>spaces<text:tab/>tab</text:p><text:p>line</text:p><text:p>"
           "cr</text:p><text:p><text:s/>end</text:p>",
           "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\"",
           "<office:automatic-styles><style:style style:name=\"ce-wrap\" style:family=\"table-cell\">"
           "<style:table-cell-properties fo:wrap-option=\"wrap\"/></style:style></office:automatic-styles>",
       })
    EXPECT_NE(xml.find(piece), std::string::npos) << piece;
  EXPECT_EQ(xml.rfind("</office:spreadsheet></office:body></office:document-content>"), xml.size() - 61);
}

class WriteTables : public ::testing::Test {
 protected:
  test::TempDir dir_;
  fs::path out_ = dir_ / "out";
  void SetUp() override { fs::create_directories(out_); }
};

TEST_F(WriteTables, CsvGivesOneFileOrOneFilePerSheet) {
  auto one = write_tables_task({{"Page 1", {{text_cell("a")}}}}, out_, "doc", DocFormat::Csv);
  ASSERT_TRUE(one.ok()) << one.error().text();
  EXPECT_EQ(*one, std::vector<fs::path>{out_ / "doc.csv"});
  auto three = write_tables_task({{"Page 1", {{text_cell("a")}}}, {"Page 2", {}}, {"Page 3", {{number_cell(1)}}}},
                                 out_, "doc", DocFormat::Csv);
  ASSERT_TRUE(three.ok()) << three.error().text();
  EXPECT_EQ(*three, (std::vector<fs::path>{out_ / "doc - Page 1.csv", out_ / "doc - Page 2.csv",
                                           out_ / "doc - Page 3.csv"}));
  EXPECT_EQ(test::read_file(out_ / "doc - Page 2.csv"), "\xEF\xBB\xBF");
  EXPECT_EQ(test::list_dir(out_).size(), 4u);
}

TEST_F(WriteTables, OdsIsAPackageLibreOfficeReads) {
  auto r = write_tables_task({{"Page 1", {{text_cell("Total"), number_cell(1234.5)}}}}, out_, "doc", DocFormat::Ods);
  ASSERT_TRUE(r.ok()) << r.error().text();
  const fs::path ods = out_ / "doc.ods";
  EXPECT_EQ(zip_names(ods), (std::vector<std::string>{"mimetype", "META-INF/manifest.xml", "content.xml"}));
  // "mimetype" first and stored: its bytes sit right after its 38-byte header.
  EXPECT_EQ(test::read_file(ods).substr(30, 8 + 46), "mimetypeapplication/vnd.oasis.opendocument.spreadsheet");
  EXPECT_EQ(zip_entry(ods, "META-INF/manifest.xml").size(), 391u);
  EXPECT_NE(zip_entry(ods, "content.xml").find("office:value=\"1234.5\"><text:p>1234.5</text:p>"), std::string::npos);
}

TEST_F(WriteTables, XlsxHoldsTypedCellsAndColumnWidths) {
  std::vector<Sheet> sheets = {{"Data", {{text_cell("abc"), text_cell(std::string(10, 'x')), text_cell(std::string(100, 'y'))},
                                         {bool_cell(true), number_cell(1234.5)}}},
                               {"data", {}}};
  SheetRow wide(16'400, number_cell(1));
  sheets[1].rows.push_back(std::move(wide));
  auto r = write_tables_task(sheets, out_, "book", DocFormat::Xlsx);
  ASSERT_TRUE(r.ok()) << r.error().text();
  const fs::path xlsx = out_ / "book.xlsx";
  const std::string sheet1 = zip_entry(xlsx, "xl/worksheets/sheet1.xml");
  // Rows are streamed, so strings are written inline.
  EXPECT_NE(sheet1.find("<c r=\"A1\" t=\"inlineStr\"><is><t>abc</t></is></c>"), std::string::npos) << sheet1;
  EXPECT_NE(sheet1.find("<c r=\"A2\" t=\"b\"><v>1</v></c><c r=\"B2\"><v>1234.5</v></c></row>"), std::string::npos)
      << sheet1;
  for (const char* width : {"width=\"6.7109375\"", "width=\"12.7109375\"", "width=\"60.7109375\""})
    EXPECT_NE(sheet1.find(width), std::string::npos) << width;
  const std::string workbook = zip_entry(xlsx, "xl/workbook.xml");
  EXPECT_NE(workbook.find("name=\"data (2)\""), std::string::npos) << workbook;
  // 16,384 columns a worksheet: XFD is the last, and the 16 cells past it
  // go on in a further worksheet named after the sheet.
  const std::string sheet2 = zip_entry(xlsx, "xl/worksheets/sheet2.xml");
  EXPECT_NE(sheet2.find("r=\"XFD1\""), std::string::npos);
  EXPECT_EQ(sheet2.find("r=\"XFE1\""), std::string::npos);
  EXPECT_NE(workbook.find("name=\"data (2) (2)\""), std::string::npos) << workbook;
  const std::string sheet3 = zip_entry(xlsx, "xl/worksheets/sheet3.xml");
  EXPECT_NE(sheet3.find("r=\"P1\""), std::string::npos) << sheet3;
  EXPECT_EQ(sheet3.find("r=\"Q1\""), std::string::npos) << sheet3;
}

// Dates are written as dates in every format: ISO text in CSV, date and time
// cells shown through data styles in ODS, numbers shown through date formats
// in XLSX. Read back, each is the date it was; a day before 1900, which an
// Excel workbook cannot count, becomes its text there.
TEST_F(WriteTables, DatesStayDatesInEveryFormat) {
  const SheetRow row = {date_cell(*parse_iso_date("2024-03-15")), date_cell(*parse_iso_date("2024-03-15T12:00:00.250")),
                        date_cell(*parse_iso_duration("PT08H05M00S")), date_cell(*parse_iso_date("1899-12-31")),
                        number_cell(45366)};
  auto csv = write_tables_task({{"Dates", {row}}}, out_, "d", DocFormat::Csv);
  ASSERT_TRUE(csv.ok()) << csv.error().text();
  EXPECT_EQ(test::read_file(out_ / "d.csv"),
            "\xEF\xBB\xBF"
            "2024-03-15,2024-03-15T12:00:00.250,08:05:00,1899-12-31,45366\n");

  const std::string xml = write_ods_content({{"Dates", {row}}});
  for (const char* piece : {
           "<table:table-cell table:style-name=\"ce-date\" office:value-type=\"date\" office:date-value=\"2024-03-15\">"
           "<text:p>2024-03-15</text:p></table:table-cell>",
           "office:value-type=\"date\" office:date-value=\"2024-03-15T12:00:00.250\">",
           "<table:table-cell table:style-name=\"ce-time\" office:value-type=\"time\" "
           "office:time-value=\"PT08H05M00S\"><text:p>08:05:00</text:p></table:table-cell>",
           "<style:style style:name=\"ce-date-time\" style:family=\"table-cell\" style:data-style-name=\"N-date-time\"/>",
       })
    EXPECT_NE(xml.find(piece), std::string::npos) << piece << "\n" << xml;
  // Without dates the content is as before: no styles, no more namespaces.
  EXPECT_EQ(write_ods_content({{"N", {{number_cell(1)}}}}).find("automatic-styles"), std::string::npos);

  for (auto format : {DocFormat::Ods, DocFormat::Xlsx}) {
    auto written = write_tables_task({{"Dates", {row}}}, out_, "d", format);
    ASSERT_TRUE(written.ok()) << written.error().text();
    auto read = read_spreadsheet(written->front());
    ASSERT_TRUE(read.ok()) << read.error().text();
    SheetRow want = row;
    if (format == DocFormat::Xlsx) want[3] = text_cell("1899-12-31");
    EXPECT_EQ(read->front().rows, std::vector<SheetRow>{want}) << written->front();
  }
  const std::string sheet1 = zip_entry(out_ / "d.xlsx", "xl/worksheets/sheet1.xml");
  EXPECT_NE(sheet1.find("<v>45366</v>"), std::string::npos) << sheet1;
  EXPECT_NE(zip_entry(out_ / "d.xlsx", "xl/styles.xml").find("formatCode=\"yyyy-mm-dd\""), std::string::npos);
}

// Rows past what one worksheet holds go on in further worksheets named
// after the sheet: none is lost.
TEST_F(WriteTables, XlsxKeepsEveryRowPastTheWorksheetLimit) {
  std::vector<Sheet> sheets(1);
  sheets[0].name = "Orders";
  sheets[0].rows.reserve(1'100'000);
  for (int i = 0; i < 1'100'000; ++i) sheets[0].rows.push_back({number_cell(i)});
  auto written = write_tables_task(sheets, out_, "long", DocFormat::Xlsx);
  ASSERT_TRUE(written.ok()) << written.error().text();
  auto read = read_spreadsheet(written->front());
  ASSERT_TRUE(read.ok()) << read.error().text();
  ASSERT_EQ(read->size(), 2u);
  EXPECT_EQ((*read)[0].name, "Orders");
  EXPECT_EQ((*read)[1].name, "Orders (2)");
  ASSERT_EQ((*read)[0].rows.size(), 1'048'576u);
  ASSERT_EQ((*read)[1].rows.size(), 51'424u);
  EXPECT_EQ((*read)[1].rows.front(), SheetRow{number_cell(1'048'576)});
  EXPECT_EQ((*read)[1].rows.back(), SheetRow{number_cell(1'099'999)});
}

// Office Open XML escapes (_x000D_) are text both ways: a line break or
// control character the writer escapes reads back as itself, and a text
// that holds such a run as written reads back as written.
TEST_F(WriteTables, XlsxEscapesReadBackAsWritten) {
  const SheetRow row = {text_cell("line\r\nbreak"), text_cell("tab\tend"), text_cell("lit _x000D_ run"),
                        text_cell("_x005F_x0041_"), text_cell("_xZZZZ_ and _x12_")};
  auto written = write_tables_task({{"Esc", {row}}}, out_, "esc", DocFormat::Xlsx);
  ASSERT_TRUE(written.ok()) << written.error().text();
  auto read = read_spreadsheet(written->front());
  ASSERT_TRUE(read.ok()) << read.error().text();
  EXPECT_EQ(read->front().rows, std::vector<SheetRow>{row});
}

// A NUL, which no XML text holds, does not cut the cell it is in.
TEST_F(WriteTables, XlsxKeepsTheTextAfterANul) {
  auto written = write_tables_task({{"Nul", {{text_cell(std::string("Gen\0eva", 7)), text_cell("x")}}}}, out_,
                                   "nul", DocFormat::Xlsx);
  ASSERT_TRUE(written.ok()) << written.error().text();
  auto read = read_spreadsheet(written->front());
  ASSERT_TRUE(read.ok()) << read.error().text();
  EXPECT_EQ(read->front().rows, (std::vector<SheetRow>{{text_cell("Geneva"), text_cell("x")}}));
}

TEST_F(WriteTables, RefusalsLeaveNoPartFile) {
  // One cell above the cap, in one sheet of one row per cell block.
  std::vector<Sheet> big(1);
  for (int r = 0; r < 5'001; ++r) {
    big[0].rows.add_row();
    for (int c = 0; c < (r < 5'000 ? 1000 : 1); ++c) big[0].rows.add(Cell{});
  }
  for (auto format : {DocFormat::Xlsx, DocFormat::Ods}) {
    auto r = write_tables_task(big, out_, "big", format);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text(), "Unsupported or damaged file: this spreadsheet is too big (5000001 cells; up to 5000000)");
  }
  // The XLSX writer's own sheet-name rules come on top of ours.
  auto quoted = write_tables_task({{"'quoted'", {{text_cell("a")}}}}, out_, "q", DocFormat::Xlsx);
  ASSERT_FALSE(quoted.ok());
  EXPECT_EQ(quoted.error().text(),
            "could not write the Excel file: Worksheet name cannot start or end with an apostrophe.");
  auto too_long = write_tables_task({{"s", {{text_cell(std::string(32'768, 'a'))}}}}, out_, "long", DocFormat::Xlsx);
  ASSERT_FALSE(too_long.ok());
  EXPECT_EQ(too_long.error().text().rfind("could not write the Excel file: ", 0), 0u) << too_long.error().text();
  auto unwritable = write_tables_task({{"s", {{text_cell("a")}}}}, out_ / "gone", "x", DocFormat::Ods);
  ASSERT_FALSE(unwritable.ok());
  EXPECT_TRUE(unwritable.error().is(AppError::Kind::Io)) << unwritable.error().text();
  EXPECT_TRUE(test::list_dir(out_).empty()) << test::list_dir(out_).size();
}

}  // namespace
}  // namespace velk
