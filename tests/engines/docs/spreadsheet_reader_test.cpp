// Workbooks through read_spreadsheet: the same sheets written by LibreOffice
// (xls, xlsx, ods) and by an independent xlsb writer, the choice of format,
// damaged files and the size limits.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <zip.h>

#include <cstdlib>
#include <functional>
#include <random>

#include "engines/office/cell_table.h"
#include "engines/office/libreoffice.h"
#include "engines/office/sheet_dates.h"
#include "engines/office/spreadsheet_reader.h"
#include "engines/office/zip_reader.h"
#include "engines/office/zip_writer.h"
#include "support/test_support.h"

namespace velk {
namespace {
namespace fs = std::filesystem;

// Short makers for expected cells, so the tables below read like the sheets they stand for; E is
// the cell a sheet gives for a gap before a value in its row.
Cell T(std::string s) { return text_cell(std::move(s)); }
Cell N(double v) { return number_cell(v); }
Cell B(bool v) { return bool_cell(v); }
const Cell E = EmptyCell{};

// Three sheets: values of every kind, an empty sheet, a range from C3.
constexpr std::string_view kFlatOds = R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" xmlns:number="urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0" xmlns:of="urn:oasis:names:tc:opendocument:xmlns:of:1.2" office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
<office:automatic-styles>
<number:boolean-style style:name="B1"><number:boolean/></number:boolean-style>
<number:date-style style:name="D1"><number:year number:style="long"/><number:text>-</number:text><number:month number:style="long"/><number:text>-</number:text><number:day number:style="long"/></number:date-style>
<number:date-style style:name="D2"><number:year number:style="long"/><number:text>-</number:text><number:month number:style="long"/><number:text>-</number:text><number:day number:style="long"/><number:text> </number:text><number:hours number:style="long"/><number:text>:</number:text><number:minutes number:style="long"/></number:date-style>
<number:time-style style:name="T1"><number:hours number:style="long"/><number:text>:</number:text><number:minutes number:style="long"/><number:text>:</number:text><number:seconds number:style="long"/></number:time-style>
<style:style style:name="ce1" style:family="table-cell" style:data-style-name="D1"/>
<style:style style:name="ce4" style:family="table-cell" style:data-style-name="T1"/>
<style:style style:name="ce2" style:family="table-cell" style:data-style-name="D2"/>
<style:style style:name="ce3" style:family="table-cell" style:data-style-name="B1"/>
</office:automatic-styles>
<office:body><office:spreadsheet>
<table:table table:name="Values">
<table:table-row>
<table:table-cell office:value-type="string"><text:p>name</text:p></table:table-cell>
<table:table-cell table:style-name="ce3" office:value-type="boolean" office:boolean-value="true"><text:p>TRUE</text:p></table:table-cell>
<table:table-cell table:style-name="ce3" office:value-type="boolean" office:boolean-value="false"><text:p>FALSE</text:p></table:table-cell>
<table:table-cell table:formula="of:=1/0"/>
</table:table-row>
<table:table-row>
<table:table-cell office:value-type="string"><text:p><text:s/>12<text:s/></text:p></table:table-cell>
<table:table-cell office:value-type="float" office:value="1.5"><text:p>1.5</text:p></table:table-cell>
<table:table-cell office:value-type="float" office:value="-42"><text:p>-42</text:p></table:table-cell>
<table:table-cell table:formula="of:=2+3" office:value-type="float" office:value="5"><text:p>5</text:p></table:table-cell>
</table:table-row>
<table:table-row>
<table:table-cell table:style-name="ce1" office:value-type="date" office:date-value="2024-01-01"><text:p>2024-01-01</text:p></table:table-cell>
<table:table-cell table:style-name="ce2" office:value-type="date" office:date-value="2024-01-01T12:00:00"><text:p>2024-01-01 12:00</text:p></table:table-cell>
<table:table-cell office:value-type="string"><text:p>two</text:p><text:p>lines</text:p></table:table-cell>
<table:table-cell table:style-name="ce4" office:value-type="time" office:time-value="PT18H30M00S"><text:p>18:30:00</text:p></table:table-cell>
</table:table-row>
</table:table>
<table:table table:name="Empty"><table:table-row><table:table-cell/></table:table-row></table:table>
<table:table table:name="From C3">
<table:table-row table:number-rows-repeated="2"><table:table-cell table:number-columns-repeated="4"/></table:table-row>
<table:table-row><table:table-cell table:number-columns-repeated="2"/><table:table-cell office:value-type="string"><text:p>x</text:p></table:table-cell><table:table-cell office:value-type="float" office:value="1"><text:p>1</text:p></table:table-cell></table:table-row>
<table:table-row><table:table-cell table:number-columns-repeated="2"/><table:table-cell office:value-type="float" office:value="2"><text:p>2</text:p></table:table-cell><table:table-cell office:value-type="string"><text:p>y</text:p></table:table-cell></table:table-row>
</table:table>
</office:spreadsheet></office:body></office:document>
)";

// The sheets every format must give, dates the same from every format.
std::vector<Sheet> expected_sheets() {
  // Dates are built by the reader's own parse of the same ISO text, so each format must land on
  // exactly the value that the ODS date-value gives.
  const Cell day = date_cell(*parse_iso_date("2024-01-01"));
  const Cell noon = date_cell(*parse_iso_date("2024-01-01T12:00:00"));
  // A cell holding only a time comes out as a duration, so 18:30 is built from PT18H30M00S rather
  // than from a date.
  const Cell evening = date_cell(*parse_iso_duration("PT18H30M00S"));
  // Expected: the 1/0 formula reads as the text #ERROR; the string padded with text:s spaces keeps
  // them and stays text, not the number 12; two paragraphs join with a newline; the sheet of one
  // empty cell has no rows; and the sheet from C3 keeps its two empty rows above and two empty
  // cells before each value.
  return {
      {"Values",
       {{T("name"), B(true), B(false), T("#ERROR")},
        {T(" 12 "), N(1.5), N(-42), N(5)},
        {day, noon, T("two\nlines"), evening}}},
      {"Empty", {}},
      {"From C3", {{}, {}, {E, E, T("x"), N(1)}, {E, E, N(2), T("y")}}},
  };
}

// Runs one shell line and records a non-zero exit as a failed expectation, with the line and its
// output, without stopping the test; the caller gets the exit code.
int sh(const std::string& line) {
  const auto r = test::run_shell(line);
  EXPECT_EQ(r.exit_code, 0) << line << "\n" << r.out << r.err;
  return r.exit_code;
}

// The workbook in all four formats, written once per build: each test runs in
// its own process, and soffice takes seconds. Tests started together wait on
// a lock for the first one's set rather than make it again; the set is made
// in a private folder, then renamed into place, so a killed run leaves no
// half set.
const fs::path& fixtures() {
  // A function-local static, so the set is found or made once per test process, on the first call;
  // every later call returns the same path.
  static const fs::path dir = [] {
    // The folder name carries a hash of the flat ODS text, so editing that text leads to a fresh
    // folder instead of files made from the old text.
    const fs::path cache = test::build_dir() / "test-cache" /
                           fmt::format("spreadsheets-{:x}", std::hash<std::string_view>{}(kFlatOds));
    // A set counts as made only if all four books exist; a folder holding some of them is treated
    // as absent.
    auto complete = [](const fs::path& d) {
      for (const char* ext : {"xlsx", "xls", "ods", "xlsb"})
        if (!fs::exists(d / (std::string("book.") + ext))) return false;
      return true;
    };
    fs::create_directories(cache.parent_path());
    // The lock is taken before the check, so a process started at the same time waits here and
    // then finds the first one's finished set.
    const test::FileLock lock(cache.string() + ".lock");
    if (complete(cache)) return cache;
    // The set is built inside a temporary folder that is removed when this lambda returns; only a
    // complete set leaves it, by the rename below.
    test::TempDir work;
    const fs::path out = work / "set";
    fs::create_directories(out);
    test::write_file(work / "book.fods", kFlatOds);
    // Without soffice the install message is recorded and the cache path is returned as it is, so
    // each test then fails on its own existence check for the book it needs.
    const auto soffice = find_soffice(std::nullopt);
    EXPECT_TRUE(soffice) << "LibreOffice is not installed (./dev installs it)";
    if (!soffice) return cache;
    fs::create_directories(work / "lo");
    // One soffice run per LibreOffice target, each converting the same flat ODS into out; a failed
    // run is recorded and the loop goes on to the next format.
    for (const char* target : {"xlsx", "xls", "ods"}) {
      auto r = run_soffice(*soffice, work / "book.fods", out, work / "lo", target, std::nullopt, {});
      EXPECT_TRUE(r.ok()) << r.error().text();
    }
    // The binary xlsb book comes from a separate Node script, given the path it must write, not
    // from soffice.
    sh("node " + test::shell_quote((test::source_dir() / "tests/engines/docs/write_xlsb.mjs").string()) + " " +
       test::shell_quote((out / "book.xlsb").string()));
    // If any book is missing, the folder is returned without being renamed into the cache, so a
    // later run tries again from scratch.
    if (!complete(out)) return out;  // the failures above say why
    std::error_code ec;
    // The error-code form keeps a failed rename from throwing; the cache path is returned either
    // way, and the tests' existence checks show whether the books are there.
    fs::rename(out, cache, ec);
    return cache;
  }();
  return dir;
}

// Each of the four books must give the same sheet names, in order, and the same rows, cell for
// cell, as expected_sheets; the sheet count is asserted first so the index loop stays in range.
TEST(ReadWorkbook, EveryFormatGivesTheSameSheets) {
  for (const char* ext : {"xlsx", "xls", "ods", "xlsb"}) {
    const fs::path book = fixtures() / (std::string("book.") + ext);
    ASSERT_TRUE(fs::exists(book)) << book;
    auto r = read_spreadsheet(book);
    ASSERT_TRUE(r.ok()) << ext << ": " << r.error().text();
    const auto want = expected_sheets();
    ASSERT_EQ(r->size(), want.size()) << ext;
    for (size_t i = 0; i < want.size(); ++i) {
      EXPECT_EQ((*r)[i].name, want[i].name) << ext;
      EXPECT_EQ((*r)[i].rows, want[i].rows) << ext << " sheet " << want[i].name;
    }
  }
}

// Declared here so the dates test can use it; the definition follows the size-limit test.
fs::path write_xlsx(const test::TempDir& dir, const std::string& name, const std::string& strings,
                    const std::string& rows);

// The same day in every Excel format and in both date systems, written by a
// writer independent of the reader; a plain number and a text that looks
// like a date stay what they are.
TEST(ReadWorkbook, DatesAreTheSameDaysInEveryFormatAndDateSystem) {
  // The Node script writes the six dates books into the temporary folder; its exit is checked by
  // sh, and the loop below still asserts on each file.
  test::TempDir dir;
  sh("node " + test::shell_quote((test::source_dir() / "tests/engines/docs/write_dates.mjs").string()) + " " +
     test::shell_quote(dir.path().string()));
  const Cell day = date_cell(*parse_iso_date("2024-03-15"));
  // The single row each book must give: the day written as a date, the same day again, noon on
  // that day, twelve hours read as a duration, the plain number 42 and text that only looks like a
  // date.
  const SheetRow want = {day, day, date_cell(*parse_iso_date("2024-03-15T12:00:00")),
                         date_cell(*parse_iso_duration("PT12H")), N(42), T("2024-03-15")};
  // The 1904 books count their days from a different starting day, so matching them against the
  // same row checks that the reader applies each book's own date system.
  for (const char* name : {"dates.xlsx", "dates.xls", "dates.xlsb", "dates-1904.xlsx", "dates-1904.xls",
                           "dates-1904.xlsb"}) {
    auto r = read_spreadsheet(dir / name);
    ASSERT_TRUE(r.ok()) << name << ": " << r.error().text();
    ASSERT_EQ(r->size(), 1u) << name;
    EXPECT_EQ(r->front().rows, std::vector<SheetRow>{want}) << name;
  }
  // Office Open XML may also write a date as ISO text (cell type d).
  auto iso = read_spreadsheet(write_xlsx(dir, "iso", "",
                                         R"(<row r="1"><c r="A1" t="d"><v>2024-03-15T12:00:00</v></c>)"
                                         R"(<c r="B1" t="d"><v>soon</v></c></row>)"));
  ASSERT_TRUE(iso.ok()) << iso.error().text();
  // The ISO text becomes the same noon date as want[2], while text of type d that does not parse
  // falls back to a text cell.
  EXPECT_EQ(iso->front().rows, (std::vector<SheetRow>{{want[2], T("soon")}}));
}

TEST(ReadWorkbook, FormatFollowsTheExtensionOrIsDetected) {
  test::TempDir dir;
  // Capitals: tried as every format in turn, legacy binary first.
  fs::copy_file(fixtures() / "book.xlsx", dir / "Book.XLSX");
  fs::copy_file(fixtures() / "book.ods", dir / "noext");
  for (const char* name : {"Book.XLSX", "noext"}) {
    auto r = read_spreadsheet(dir / name);
    ASSERT_TRUE(r.ok()) << name << ": " << r.error().text();
    EXPECT_EQ(r->size(), 3u) << name;
  }
  // A listed extension is read only as its own format.
  fs::copy_file(fixtures() / "book.xlsx", dir / "wrong.xls");
  test::write_file(dir / "x.xls", "just some text\n");
  test::write_file(dir / "x.bin", "just some text\n");
  // An unknown extension over content that matches no format fails with the detection message; all
  // three must be UnsupportedFile errors whose detail matches in full.
  const std::vector<std::pair<std::string, std::string>> failures = {
      {"x.xls", "could not open the spreadsheet: the file is not an Excel 97-2003 workbook"},
      {"wrong.xls", "could not open the spreadsheet: the file is not an Excel 97-2003 workbook"},
      {"x.bin", "could not open the spreadsheet: Cannot detect file format"},
  };
  for (const auto& [name, text] : failures) {
    auto r = read_spreadsheet(dir / name);
    ASSERT_FALSE(r.ok()) << name;
    EXPECT_TRUE(r.error().is(AppError::Kind::UnsupportedFile)) << name;
    EXPECT_EQ(r.error().detail(), text) << name;
  }
}

// A workbook saved under a text name is read as the workbook, whatever its
// format; text that only starts with the letters of a zip stays text.
TEST(ReadWorkbook, AWorkbookUnderATextNameIsReadAsTheWorkbook) {
  // Workbook bytes under csv and tsv names are recognised by their content: each must give three
  // sheets with the Values sheet intact, and SCOPED_TRACE names the case in any failure.
  test::TempDir dir;
  for (const auto& [from, name] : std::vector<std::pair<const char*, const char*>>{
           {"book.xlsx", "book.csv"}, {"book.ods", "book.tsv"}, {"book.xls", "old.csv"}}) {
    SCOPED_TRACE(name);
    fs::copy_file(fixtures() / from, dir / name);
    auto r = read_spreadsheet(dir / name);
    ASSERT_TRUE(r.ok()) << r.error().text();
    ASSERT_EQ(r->size(), 3u);
    EXPECT_EQ((*r)[0].rows, expected_sheets()[0].rows);
  }
  // The file starts with the letters PK, as a zip does, yet is read as CSV: PK and name stay text
  // and 1 becomes a number.
  test::write_file(dir / "keys.csv", "PK,name\n1,north\n");
  auto keys = read_spreadsheet(dir / "keys.csv");
  ASSERT_TRUE(keys.ok()) << keys.error().text();
  EXPECT_EQ((*keys)[0].rows, (std::vector<SheetRow>{{T("PK"), T("name")}, {N(1), T("north")}}));
  // A zip that is no workbook.
  auto zip = ZipWriter::create(dir / "letter.csv", "{}");
  ASSERT_TRUE(zip.ok());
  ASSERT_TRUE(zip->add_owned("word/document.xml", "<w:document/>", false).ok());
  ASSERT_TRUE(zip->finish().ok());
  auto letter = read_spreadsheet(dir / "letter.csv");
  ASSERT_FALSE(letter.ok());
  EXPECT_TRUE(letter.error().detail().starts_with("could not open the spreadsheet: ")) << letter.error().text();
}

// A copy of a ZIP package with one entry changed by `change`.
void replace_entry(const fs::path& from, const fs::path& to, const std::string& entry,
                   const std::function<std::string(std::string)>& change) {
  // The copy is made first and only the original is read, so the entry is taken from unchanged
  // bytes; the read is limited to 1 MiB.
  fs::copy_file(from, to);
  auto reader = ZipReader::open(from);
  ASSERT_TRUE(reader.ok()) << reader.error().text();
  auto bytes = reader->read(entry, 1 << 20);
  ASSERT_TRUE(bytes.ok()) << bytes.error().text();
  // change gets the entry's bytes and returns the new content; it is kept in a local string
  // because the buffer source below points into it without taking it over (last argument 0), and
  // it must live until zip_close writes the archive.
  const std::string changed = change(std::move(*bytes));
  int code = 0;
  zip_t* zip = zip_open(to.c_str(), 0, &code);
  ASSERT_NE(zip, nullptr);
  zip_source_t* src = zip_source_buffer(zip, changed.data(), changed.size(), 0);
  // The entry is located by name and its data replaced; zip_close then writes the changed archive
  // and must return 0. A failed ASSERT here ends only this helper, since it returns void.
  ASSERT_GE(zip_file_replace(zip, zip_uint64_t(zip_name_locate(zip, entry.c_str(), 0)), src, 0), 0);
  ASSERT_EQ(zip_close(zip), 0);
}

TEST(ReadWorkbook, ADamagedThirdSheetFailsTheWholeReadNamingIt) {
  test::TempDir dir;
  // Halving the third sheet's part leaves its XML unclosed or its binary records cut short, while
  // the other sheets' parts stay whole.
  auto cut = [](std::string s) { return s.substr(0, s.size() / 2); };
  replace_entry(fixtures() / "book.xlsx", dir / "bad.xlsx", "xl/worksheets/sheet3.xml", cut);
  replace_entry(fixtures() / "book.xlsb", dir / "bad.xlsb", "xl/worksheets/sheet3.bin", cut);
  // In the source text the value 2 appears only in the From C3 sheet, so turning it into "two"
  // gives that sheet a number that does not parse.
  replace_entry(fixtures() / "book.ods", dir / "bad.ods", "content.xml", [](std::string s) {
    const std::string two = "office:value=\"2\"";
    return s.replace(s.find(two), two.size(), "office:value=\"two\"");
  });
  // The third sheet's entry points past the end of the workbook stream.
  std::string xls = test::read_file(fixtures() / "book.xls");
  // The sheet name is searched together with its two-byte length before it (7, the length of From
  // C3); the four bytes starting six before that length are the ones overwritten, which as the
  // comment above says sends the sheet's entry past the stream's end.
  const std::string entry = std::string("\x07\x00", 2) + "From C3";
  const size_t at = xls.find(entry);
  ASSERT_NE(at, std::string::npos);
  xls.replace(at - 6, 4, "\xff\xff\xff\x00", 4);
  test::write_file(dir / "bad.xls", xls);
  // Every format must fail the whole read rather than return the first two sheets, with a detail
  // that begins by naming From C3.
  for (const char* name : {"bad.xlsx", "bad.xlsb", "bad.ods", "bad.xls"}) {
    auto r = read_spreadsheet(dir / name);
    ASSERT_FALSE(r.ok()) << name;
    EXPECT_TRUE(r.error().is(AppError::Kind::UnsupportedFile)) << name;
    EXPECT_TRUE(r.error().detail().starts_with("could not read sheet \"From C3\": ")) << name << ": "
                                                                                       << r.error().text();
  }
}

// An ODS package whose content.xml holds `tables`.
fs::path write_ods(const test::TempDir& dir, const std::string& name, const std::string& tables) {
  // Only mimetype and content.xml go into the package, and the tables sit straight under
  // office:spreadsheet, so each test sets every table the reader sees.
  const std::string content =
      R"(<?xml version="1.0" encoding="UTF-8"?><office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"><office:body><office:spreadsheet>)" +
      tables + "</office:spreadsheet></office:body></office:document-content>";
  const fs::path out = dir / (name + ".ods");
  auto zip = ZipWriter::create(out, "{}");
  EXPECT_TRUE(zip.ok());
  EXPECT_TRUE(zip->add_owned("mimetype", "application/vnd.oasis.opendocument.spreadsheet", true).ok());
  EXPECT_TRUE(zip->add_owned("content.xml", content, false).ok());
  EXPECT_TRUE(zip->finish().ok());
  return out;
}

// One cell element repeated count times across columns, each holding the number 7, so a few bytes
// stand for a wide row of values.
std::string value_cells(int count) {
  return fmt::format(R"(<table:table-cell table:number-columns-repeated="{}" office:value-type="float" office:value="7"/>)",
                     count);
}

// Repeated empty rows and cells reaching a sheet's edges must count toward no limit, while a value
// one step past an edge, or too many values in all, fails with the sheet's name.
TEST(ReadWorkbook, RepeatedEmptyRunsCostNothingAndLimitsHold) {
  test::TempDir dir;
  // LibreOffice pads sheets with runs of empty rows and cells to the edge.
  const std::string padded =
      R"(<table:table table:name="S"><table:table-row><table:table-cell office:value-type="float" office:value="1"/>)"
      R"(<table:table-cell table:number-columns-repeated="16383"/></table:table-row>)"
      R"(<table:table-row table:number-rows-repeated="1048575"><table:table-cell table:number-columns-repeated="16384"/></table:table-row></table:table>)";
  // The padded sheet holds 1 at A1, then 16383 empty cells filling 16384 columns, then 1048575
  // empty rows of 16384 cells; only the single value comes back, as one row of one cell.
  auto ok = read_spreadsheet(write_ods(dir, "padded", padded));
  ASSERT_TRUE(ok.ok()) << ok.error().text();
  EXPECT_EQ((*ok)[0].rows, (std::vector<SheetRow>{{N(1)}}));

  // An empty table list, so the package is a spreadsheet with no table at all.
  const std::string none = "";
  // In Rows, 1048576 empty rows put the value on row index 1048576; in Cols, 16384 empty cells put
  // it at column index 16384; in Cells, 1000001 rows of 20 values go one row past the million rows
  // of 20 that SheetBuilder's test shows to fit.
  const std::vector<std::pair<std::string, std::string>> cases = {
      // Past the last row.
      {R"(<table:table table:name="Rows"><table:table-row table:number-rows-repeated="1048576"/><table:table-row>)" +
           value_cells(1) + "</table:table-row></table:table>",
       "could not read sheet \"Rows\": the sheet is too large"},
      // Past the last column.
      {R"(<table:table table:name="Cols"><table:table-row><table:table-cell table:number-columns-repeated="16384"/>)" +
           value_cells(1) + "</table:table-row></table:table>",
       "could not read sheet \"Cols\": the sheet is too large"},
      // 20 values in each of a million rows: over the cells of all sheets.
      {R"(<table:table table:name="Cells"><table:table-row table:number-rows-repeated="1000001">)" + value_cells(20) +
           "</table:table-row></table:table>",
       "could not read sheet \"Cells\": the sheet is too large"},
      {none, "this spreadsheet has no sheets"},
  };
  // Each case gets its own package, and its detail must match the expected message exactly.
  for (size_t i = 0; i < cases.size(); ++i) {
    auto r = read_spreadsheet(write_ods(dir, "case" + std::to_string(i), cases[i].first));
    ASSERT_FALSE(r.ok()) << cases[i].second;
    EXPECT_EQ(r.error().detail(), cases[i].second);
  }
}

// An xlsx package of one sheet "S" with these shared strings and sheet data.
fs::path write_xlsx(const test::TempDir& dir, const std::string& name, const std::string& strings,
                    const std::string& rows) {
  // The package holds the workbook naming sheet S through rId1, its relationships (rId1 to the
  // worksheet, rId2 to the shared strings), the shared string table and the sheet; strings and
  // rows are spliced in unchanged, so callers may pass prefixed XML.
  const fs::path out = dir / (name + ".xlsx");
  auto zip = ZipWriter::create(out, "{}");
  EXPECT_TRUE(zip.ok());
  const std::string ns = R"(xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main")";
  const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
  EXPECT_TRUE(zip->add_owned("xl/workbook.xml",
                             "<workbook " + ns + R"( xmlns:r=")" + rel +
                                 R"("><sheets><sheet name="S" sheetId="1" r:id="rId1"/></sheets></workbook>)",
                             false).ok());
  EXPECT_TRUE(zip->add_owned("xl/_rels/workbook.xml.rels",
                             R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
                             R"(<Relationship Id="rId1" Type=")" + rel + R"(worksheet" Target="worksheets/sheet1.xml"/>)"
                             R"(<Relationship Id="rId2" Type=")" + rel + R"(sharedStrings" Target="sharedStrings.xml"/>)"
                             "</Relationships>",
                             false).ok());
  EXPECT_TRUE(zip->add_owned("xl/sharedStrings.xml", "<sst " + ns + ">" + strings + "</sst>", false).ok());
  EXPECT_TRUE(zip->add_owned("xl/worksheets/sheet1.xml", "<worksheet " + ns + "><sheetData>" + rows +
                                                             "</sheetData></worksheet>", false).ok());
  EXPECT_TRUE(zip->finish().ok());
  return out;
}

// Any prefix may name the worksheet's namespace, declared on any element;
// a declaration is no attribute (xmlns:r is not the cell reference r). Every
// cell type, and a long text after a long text, read alike.
TEST(ReadWorkbook, XlsxPrefixesAndDeclarationsDoNotChangeTheCells) {
  // Shared strings, rows and cells use the prefix x declared on the element itself, and row 2
  // switches back to the default namespace; A1 also declares xmlns:r, which must not be taken for
  // its reference r="A1".
  test::TempDir dir;
  const std::string main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
  const std::string strings = R"(<x:si xmlns:x=")" + main + R"("><x:t>shared</x:t></x:si>)";
  const std::string long1 = "a formula's text longer than a short string";
  const std::string long2 = "the next long text, which must not reuse the first";
  // C1 and A2 both hold texts longer than a short string, and A2 must come back with its own text,
  // not C1's; B2's spaced " 12 " of type n must still read as the number 12.
  const std::string rows =
      R"(<x:row xmlns:x=")" + main + R"(" r="1">)"
      R"(<x:c xmlns:r="urn:other" r="A1" t="s"><x:v>0</x:v></x:c>)"
      R"(<x:c r="B1" t="inlineStr"><x:is><x:t>in line</x:t></x:is></x:c>)"
      R"(<x:c r="C1" t="str"><x:v>)" + long1 + R"(</x:v></x:c>)"
      R"(<x:c r="D1" t="b"><x:v>1</x:v></x:c>)"
      R"(<x:c r="E1" t="e"><x:v>#DIV/0!</x:v></x:c>)"
      R"(<x:c r="F1"><x:v>0.14285714285714285</x:v></x:c></x:row>)"
      R"(<row r="2"><c r="A2" t="str"><v>)" + long2 + R"(</v></c><c r="B2" t="n"><v> 12 </v></c></row>)";
  auto r = read_spreadsheet(write_xlsx(dir, "prefixed", strings, rows));
  ASSERT_TRUE(r.ok()) << r.error().text();
  // The error cell reads as #ERROR whatever its code, and the shorter second row is padded with
  // empty cells to the first row's six columns.
  EXPECT_EQ((*r)[0].rows, (std::vector<SheetRow>{{T("shared"), T("in line"), T(long1), B(true), T("#ERROR"),
                                                  N(0.14285714285714285)},
                                                 {T(long2), N(12), E, E, E, E}}));
}

// Small packages whose text grows past the text limit of a read as it is
// read: a long shared string in many cells, a long cell text repeated across
// columns or rows, shared strings longer than the limit, one huge inline text.
TEST(ReadWorkbook, TextBombsStopAtTheTextLimit) {
  // Each case is a small package that grows past kMaxWorkbookText of text while it is read, and
  // must be refused with the sheet's or the shared strings' message.
  test::TempDir dir;
  const std::string mib(1 << 20, 'x');
  // Integer division plus one, so over mebibytes always exceed the limit while over - 1 never do:
  // with a limit of exactly 64 MiB, over is 65 and the fitting case below uses 64.
  const size_t over = kMaxWorkbookText / mib.size() + 1;
  std::string shared_cells;
  // Cells A1 up to A<over> all point at shared string 0, so one stored mebibyte is counted once
  // per cell.
  for (size_t i = 0; i < over; ++i) shared_cells += fmt::format(R"(<c r="A{}" t="s"><v>0</v></c>)", i + 1);
  std::string many_strings;
  for (size_t i = 0; i < over; ++i) many_strings += "<si><t>" + mib + "</t></si>";
  std::string huge_inline;
  // Reserving first keeps the growth to the limit plus 64 bytes from reallocating the buffer as
  // each mebibyte is appended.
  huge_inline.reserve(kMaxWorkbookText + 64);
  huge_inline = R"(<row r="1"><c r="A1" t="inlineStr"><is><t>)";
  while (huge_inline.size() < kMaxWorkbookText + 64) huge_inline += mib;
  huge_inline += "</t></is></c></row>";
  const std::string text_cell = R"(<table:table-cell office:value-type="string")";
  // Shared strings over the limit fail while the workbook is opened, before any sheet, hence the
  // open message; the other four fail inside sheet S, Cols or Rows.
  const std::vector<std::pair<fs::path, std::string>> cases = {
      {write_xlsx(dir, "shared", "<si><t>" + mib + "</t></si>", "<row r=\"1\">" + shared_cells + "</row>"),
       "could not read sheet \"S\": the sheet is too large"},
      {write_xlsx(dir, "strings", many_strings, ""), "could not open the spreadsheet: the shared strings are too large"},
      {write_xlsx(dir, "inline", "", huge_inline), "could not read sheet \"S\": the sheet is too large"},
      {write_ods(dir, "columns",
                 R"(<table:table table:name="Cols"><table:table-row>)" + text_cell +
                     fmt::format(R"( table:number-columns-repeated="{}"><text:p>{}</text:p></table:table-cell>)", over,
                                 mib) +
                     "</table:table-row></table:table>"),
       "could not read sheet \"Cols\": the sheet is too large"},
      {write_ods(dir, "rows",
                 fmt::format(R"(<table:table table:name="Rows"><table:table-row table:number-rows-repeated="{}">)",
                             over) +
                     text_cell + "><text:p>" + mib + "</text:p></table:table-cell></table:table-row></table:table>"),
       "could not read sheet \"Rows\": the sheet is too large"},
  };
  for (const auto& [path, message] : cases) {
    auto r = read_spreadsheet(path);
    ASSERT_FALSE(r.ok()) << path;
    EXPECT_TRUE(r.error().is(AppError::Kind::UnsupportedFile)) << path;
    EXPECT_EQ(r.error().detail(), message) << path;
  }
  // Just inside the limit the same long string reads.
  std::string fitting;
  // One cell fewer stays within the limit; though all sit inside one row element, their references
  // A1, A2 and on put each on its own row, so the sheet has over - 1 rows.
  for (size_t i = 0; i + 1 < over; ++i) fitting += fmt::format(R"(<c r="A{}" t="s"><v>0</v></c>)", i + 1);
  auto ok = read_spreadsheet(write_xlsx(dir, "fits", "<si><t>" + mib + "</t></si>", "<row r=\"1\">" + fitting + "</row>"));
  ASSERT_TRUE(ok.ok()) << ok.error().text();
  EXPECT_EQ((*ok)[0].rows.size(), over - 1);
}

TEST(SheetBuilder, CountsCellsAcrossSheetsFromColumnA) {
  // 4 rows above the range count one each, then 2 rows of 3 cells (A to C).
  SheetBuilder first;
  // The number at row 4, column 2 (C5) and the text at A6 make a range of rows 4 and 5 across
  // columns A to C.
  ASSERT_TRUE(first.put_number(4, 2, 1));
  ASSERT_TRUE(first.put_text(5, 0, "a"));
  EXPECT_EQ(first.cells(), 4u + 2 * 3);
  // A run of rows is judged whole, before any of it is placed.
  SheetBuilder fresh;
  // A million rows of 20 columns fit and a million and one do not, the same bound the Cells case
  // of the ODS limits test meets; an index equal to kMaxSheetColumns or kMaxSheetRows is already
  // past the edge.
  EXPECT_TRUE(fresh.fits(0, 999'999, 19));
  EXPECT_FALSE(fresh.fits(0, 1'000'000, 19));
  EXPECT_FALSE(fresh.fits(0, 0, kMaxSheetColumns));
  EXPECT_FALSE(fresh.fits(kMaxSheetRows, kMaxSheetRows, 0));
  // The builder starts with the cells of earlier sheets already counted, leaving room for one: the
  // first bool takes it, and the second would widen the row to two cells and is refused.
  SheetBuilder last(kMaxWorkbookCells - 1);
  EXPECT_TRUE(last.put_bool(0, 0, true));
  EXPECT_FALSE(last.put_bool(0, 1, true));
  EXPECT_TRUE(last.put(0, 5, EmptyCell{}));  // an empty cell widens nothing
  // finish gives only the placed cells; the refused bool and the empty cell at column 5 leave no
  // trace in the rows.
  EXPECT_EQ(std::move(last).finish(), (std::vector<SheetRow>{{B(true)}}));
}

// Cut and byte-flipped copies of every fixture either read or fail with one
// of the reader's messages; VELK_SPREADSHEET_MUTATIONS sets how many copies
// per format (a few thousand under the sanitizers).
TEST(ReadWorkbook, DamagedCopiesFailWithAMessage) {
  // The count comes from the environment so sanitizer runs can ask for thousands of copies; unset,
  // each format gets 150.
  const char* env = std::getenv("VELK_SPREADSHEET_MUTATIONS");
  const int count = env ? std::atoi(env) : 150;
  test::TempDir dir;
  // A fixed seed makes every run damage the same bytes, so a failure reported as copy i can be
  // reproduced.
  std::mt19937 rng(20240101);
  for (const char* ext : {"xlsx", "xls", "ods", "xlsb"}) {
    const std::string bytes = test::read_file(fixtures() / (std::string("book.") + ext));
    ASSERT_FALSE(bytes.empty()) << ext;
    const fs::path copy = dir / (std::string("copy.") + ext);
    for (int i = 0; i < count; ++i) {
      std::string damaged = bytes;
      // Every third copy is cut at a random length, possibly to nothing; the rest get 1 to 8 bytes
      // flipped by XOR with a value from 1 to 255, which always changes the byte. The modulos rely
      // on the fixture being non-empty, as asserted above.
      if (i % 3 == 0) {
        damaged.resize(rng() % damaged.size());
      } else {
        for (unsigned k = 0, flips = 1 + rng() % 8; k < flips; ++k) damaged[rng() % damaged.size()] ^= char(1 + rng() % 255);
      }
      test::write_file(copy, damaged);
      auto r = read_spreadsheet(copy);
      // Damage that still reads is accepted; only a failure is checked, and it must be
      // UnsupportedFile with one of the reader's three message forms.
      if (r.ok()) continue;
      const std::string& text = r.error().detail();
      EXPECT_TRUE(r.error().is(AppError::Kind::UnsupportedFile) &&
                  (text.starts_with("could not open the spreadsheet: ") ||
                   text.starts_with("could not read sheet \"") || text == "this spreadsheet has no sheets"))
          << ext << " copy " << i << ": " << r.error().text();
    }
  }
}

}  // namespace
}  // namespace velk
