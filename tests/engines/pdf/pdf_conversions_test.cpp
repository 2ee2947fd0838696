// "toSheet", "toSlides", "toPdfa" and "toOffice" end to end: through the
// command surface as the page starts them, and in-process for cancelling.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "core/json.h"
#include "core/work_dir.h"
#include "engines/docs/soffice_stand_in.h"
#include "engines/office/libreoffice.h"
#include "engines/office/libreoffice_installer.h"
#include "engines/pdf/pdf_driver.h"
#include "engines/pdf/convert/pdfa.h"
#include "engines/pdf/pdfium_fixtures.h"
#include "engines/pdf/qpdf_fixtures.h"

namespace velk {
namespace {
namespace fs = std::filesystem;
using json = velk::Json;

std::string pdf_text(const fs::path& pdf) {
  return test::run_shell("pdftotext -layout " + test::shell_quote(pdf.string()) + " -").out;
}
std::string zip_entry(const fs::path& zip, const std::string& name) {
  return test::run_shell("unzip -p " + test::shell_quote(zip.string()) + " " + test::shell_quote(name)).out;
}

// A workbook as a spreadsheet prints it: a title, then columns 64 points
// wide without grid lines, text left-aligned and numbers right-aligned one
// point inside their column, in Helvetica 10. A right-aligned total ends
// 2 points before the region after it, closer than the space in "Item 0".
const std::vector<std::vector<std::string>> kWorkbook = {
    {"Sales by item"},
    {"Name", "Quantity", "Price", "Total", "Region", "Change"},
    {"Item 0", "166", "4.25", "705.5", "South", "33"},
    {"Item 1", "12", "19.99", "239.88", "North", "-1.5"},
    {"Item 2", "1280", "0.5", "640", "East", "0.25"},
    {"Item 10", "7", "120", "840", "West", "12"},
};

std::string workbook_csv() {
  std::string csv = "\xEF\xBB\xBF";
  for (const auto& row : kWorkbook) {
    for (size_t k = 0; k < row.size(); ++k) csv += (k ? "," : "") + row[k];
    csv += '\n';
  }
  return csv;
}

std::string workbook_content() {
  std::string content;
  for (size_t r = 0; r < kWorkbook.size(); ++r)
    for (size_t k = 0; k < kWorkbook[r].size(); ++k) {
      const std::string& text = kWorkbook[r][k];
      const bool number = text.find_first_not_of("0123456789.-") == std::string::npos;
      double width = 0;  // Helvetica's advances: digits 556, point 278, minus 333
      for (char c : text) width += c == '.' ? 2.78 : c == '-' ? 3.33 : 5.56;
      const double left = 57 + 64.0 * double(k);
      content += fmt::format("BT /F1 10 Tf {:.2f} {:.2f} Td ({}) Tj ET\n", number ? left + 63 - width : left + 1,
                             740 - 13.0 * double(r), text);
    }
  return content;
}

std::string workbook_text() {
  std::string text;
  for (const auto& row : kWorkbook) {
    for (size_t k = 0; k < row.size(); ++k) text += (k ? " " : "") + row[k];
    text += '\n';
  }
  return text;
}

// Two columns of 20 lines each, drawn row by row (left line, right line,
// ...) or one column after the other.
std::string two_columns_content(bool row_by_row) {
  std::string left, right, rows;
  for (int i = 1; i <= 20; ++i) {
    const auto l = fmt::format("BT /F1 10 Tf 72 {} Td (Left column line {:02} words) Tj ET\n", 720 - 14 * i, i);
    const auto r = fmt::format("BT /F1 10 Tf 320 {} Td (Right column line {:02} words) Tj ET\n", 720 - 14 * i, i);
    left += l, right += r, rows += l + r;
  }
  return row_by_row ? rows : left + right;
}

class PdfConversions : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(out_);
    fs::create_directories(tmp_);
    ::setenv("VELK_BIN_DIR", VELK_BUILD_DIR, 1);
    ::setenv("TMPDIR", tmp_.c_str(), 1);
  }
  void TearDown() override {
    EXPECT_EQ(test::part_files_in(out_), 0);
    EXPECT_EQ(test::work_dirs_in(tmp_), 0);
    ::unsetenv("VELK_BIN_DIR");
    ::unsetenv("TMPDIR");
  }
  // The job as velk-invoke --wait runs it: its final status.
  json invoke(const fs::path& input, const json& options) {
    json args = {{"tool", "pdf"}, {"inputs", {input.string()}}, {"options", options}, {"outputDir", out_.string()}};
    auto r = test::run_invoke({"--wait", "enqueue_jobs", args.dump()},
                              test::private_env(dir_.path()) + "TMPDIR=" + test::shell_quote(tmp_.string()) + " ");
    std::istringstream lines(r.out);
    std::string answer, jobs;
    std::getline(lines, answer);
    std::getline(lines, jobs);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    return json::parse(jobs).at(0).at("status");
  }
  Result<JobOutputs> run(const fs::path& input, const json& options, std::stop_token stop = {}) {
    auto parsed = parse_pdf_options(options);
    EXPECT_TRUE(parsed.ok());
    return run_pdf_operation({input}, out_, *parsed, {}, stop);
  }
  // One Letter page holding "Total" and, far to its right, "1,234.50".
  fs::path total_pdf() {
    return test::ps_pdf(dir_, "invoice", 1, 612, 792, "72 700 moveto (Total) show 400 700 moveto (1,234.50) show");
  }
  fs::path three_pages() {
    return test::ps_pdf(dir_, "three", 3, 612, 792,
                        "72 700 moveto (Page ) show n 3 string cvs show 72 650 moveto (archive words here) show");
  }
  // Pictures of pages, no text at all.
  // Pages that are pictures, as a scanner makes them.
  fs::path scan_pdf() {
    return test::ps_pdf(dir_, "scan", 2, 612, 792,
                        "72 72 translate 400 600 scale 2 2 8 [2 0 0 2 0 0] {<00ff00ff>} image");
  }

  test::TempDir dir_;
  fs::path out_ = dir_ / "out";
  fs::path tmp_ = dir_ / "tmp";
};

TEST_F(PdfConversions, ToSheetWritesCsvXlsxAndOds) {
  const fs::path pdf = total_pdf();
  auto csv = invoke(pdf, {{"op", "toSheet"}, {"format", "csv"}});
  ASSERT_EQ(csv["state"], "done") << csv.dump();
  EXPECT_EQ(csv["outputs"], json::array({(out_ / "invoice.csv").string()}));
  EXPECT_EQ(test::read_file(out_ / "invoice.csv"), "\xEF\xBB\xBFTotal,1234.5\n");

  ASSERT_TRUE(run(pdf, {{"op", "toSheet"}, {"format", "xlsx"}}).ok());
  const std::string sheet = zip_entry(out_ / "invoice.xlsx", "xl/worksheets/sheet1.xml");
  EXPECT_NE(sheet.find("<c r=\"A1\" t=\"inlineStr\"><is><t>Total</t></is></c><c r=\"B1\"><v>1234.5</v></c>"),
            std::string::npos)
      << sheet;
  EXPECT_NE(sheet.find("<col min=\"1\" max=\"1\" width=\"7.7109375\""), std::string::npos) << sheet;
  EXPECT_NE(sheet.find("<col min=\"2\" max=\"2\" width=\"8.7109375\""), std::string::npos) << sheet;

  ASSERT_TRUE(run(pdf, {{"op", "toSheet"}, {"format", "ods"}}).ok());
  const std::string ods = test::read_file(out_ / "invoice.ods");
  EXPECT_EQ(ods.substr(30, 54), "mimetypeapplication/vnd.oasis.opendocument.spreadsheet");
  EXPECT_NE(zip_entry(out_ / "invoice.ods", "content.xml").find("office:value=\"1234.5\"><text:p>1234.5</text:p>"),
            std::string::npos);
}

// A printed workbook comes back cell by cell, each value under its header
// whatever its alignment, read the same from a page drawn turned and shown
// upright by its /Rotate.
TEST_F(PdfConversions, ToSheetGivesBackAPrintedWorkbookCellByCell) {
  for (const bool turned : {false, true}) {
    SCOPED_TRACE(turned ? "turned" : "upright");
    const fs::path pdf = test::shown_page_pdf(dir_, turned ? "turned" : "upright", workbook_content(), turned);
    auto r = run(pdf, {{"op", "toSheet"}, {"format", "csv"}});
    ASSERT_TRUE(r.ok()) << r.error().text();
    ASSERT_EQ(r->size(), 1u);
    EXPECT_EQ(test::read_file(r->front()), workbook_csv());
  }
}

// The same workbook printed by LibreOffice Calc itself, which adds the
// sheet's name above and the page number below.
TEST_F(PdfConversions, ToSheetGivesBackAWorkbookLibreOfficePrinted) {
  const auto soffice = find_soffice(std::nullopt);
  ASSERT_TRUE(soffice) << "LibreOffice is not installed (./dev installs it)";
  const std::string csv = workbook_csv().substr(3);
  test::write_file(dir_ / "book.csv", csv);
  auto work = make_work_dir();
  ASSERT_TRUE(work.ok());
  ASSERT_TRUE(libreoffice_convert(*soffice, dir_ / "book.csv", dir_ / "book.pdf", work->path()).ok());
  auto r = run(dir_ / "book.pdf", {{"op", "toSheet"}, {"format", "csv"}});
  ASSERT_TRUE(r.ok()) << r.error().text();
  const std::string back = test::read_file(r->front());
  EXPECT_NE(back.find("\n" + csv), std::string::npos) << back;
}

// A flat OpenDocument file of `kind` ("text", "spreadsheet") with its
// automatic styles and the content of its body.
std::string flat_document(const std::string& kind, const std::string& styles, const std::string& content) {
  return R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.)" + kind + R"(">
<office:automatic-styles>
)" + styles + "</office:automatic-styles>\n<office:body><office:" + kind + ">" + content + "</office:" + kind +
         "></office:body></office:document>\n";
}

// A label/value sheet as a flat ODS file: labels in a narrow column, their
// values left-aligned in a wide one that wraps, one value in Hebrew.
std::string label_value_sheet(const std::vector<std::pair<std::string, std::string>>& rows) {
  std::string body;
  for (const auto& [label, value] : rows)
    body += fmt::format(
        "<table:table-row><table:table-cell office:value-type=\"string\"><text:p>{}</text:p></table:table-cell>"
        "<table:table-cell table:style-name=\"wrap\" office:value-type=\"string\"><text:p>{}</text:p>"
        "</table:table-cell></table:table-row>\n",
        label, value);
  return flat_document("spreadsheet", R"( <style:style style:name="narrow" style:family="table-column"><style:table-column-properties style:column-width="0.8in"/></style:style>
 <style:style style:name="wide" style:family="table-column"><style:table-column-properties style:column-width="2.5in"/></style:style>
 <style:style style:name="wrap" style:family="table-cell"><style:table-cell-properties fo:wrap-option="wrap"/></style:style>
)",
                       R"(<table:table table:name="Sheet1">
<table:table-column table:style-name="narrow"/><table:table-column table:style-name="wide"/>
)" + body + "</table:table>");
}

// Columns of /F2's codes, one character under the other, the first column
// on the right.
std::string vertical_columns(const std::vector<std::string>& columns) {
  std::string content;
  for (size_t k = 0; k < columns.size(); ++k) {
    content += fmt::format("BT /F2 12 Tf {} 700 Td", 400 - 24 * int(k));
    for (char c : columns[k]) content += fmt::format(" ({}) Tj 0 -14 Td", c);
    content += " ET ";
  }
  return content;
}

// Pages written by hand, each showing one way text read back can differ
// from what the page shows, come back as they show it.
TEST_F(PdfConversions, HandWrittenPagesComeBackAsShown) {
  struct Case {
    std::string name, content, text;
  };
  for (const auto& c : std::vector<Case>{
           // Little text is text: no scan.
           {"short", "BT /F1 12 Tf 72 700 Td (Hi there) Tj ET", "Hi there\n"},
           // A space drawn where the glyphs almost touch.
           {"kerned space", "BT /F1 12 Tf 72 700 Td [(Tested the UI of ) 250 (Android phones today)] TJ ET",
            "Tested the UI of Android phones today\n"},
           // PDFium's mark for a hyphen that ends a line is printed as one.
           {"hyphen", "BT /F1 12 Tf 72 700 Td (The long discus-) Tj 0 -14 Td (sion of the budget went on) Tj ET",
            "The long discus-\nsion of the budget went on\n"},
           // A cell's text that runs on under the next cell, clipped away.
           {"clipped cell",
            "q 72 690 34 24 re W n BT /F1 12 Tf 72 700 Td (Name hidden words) Tj ET Q "
            "BT /F1 12 Tf 108 700 Td (interviewer of the day) Tj ET",
            "Name interviewer of the day\n"},
           // Japanese on one line, as before.
           {"horizontal japanese", "BT /F2 12 Tf 72 700 Td (ABCDEFG) Tj ET", "縦書きの文章を\n"},
           // Japanese set in columns, each read top to bottom, the columns
           // right to left, below a title across the page.
           {"vertical japanese",
            "BT /F1 12 Tf 72 740 Td (Chapter one) Tj ET " + vertical_columns({"ABCD", "EFG", "HIJKL"}),
            "Chapter one\n縦書きの\n文章を\n右から読む\n"},
       }) {
    SCOPED_TRACE(c.name);
    auto text = run(test::shown_page_pdf(dir_, c.name, c.content, false), {{"op", "toOffice"}, {"format", "txt"}});
    ASSERT_TRUE(text.ok()) << text.error().text();
    EXPECT_EQ(test::read_file(text->front()), c.text);
  }
}

// Plain and right-to-left text printed by LibreOffice comes back line by
// line as written: a monospaced memo whose spaces line up down the page,
// and lines of Hindi, Thai, Hebrew and Arabic with their marks, digits and
// brackets, the right-to-left ones set right to left.
TEST_F(PdfConversions, PrintedLinesComeBackAsWritten) {
  const auto soffice = find_soffice(std::nullopt);
  ASSERT_TRUE(soffice) << "LibreOffice is not installed (./dev installs it)";
  auto work = make_work_dir();
  ASSERT_TRUE(work.ok());
  const std::string memo =
      "The committee met on Monday to review the budget for the coming year and\n"
      "agreed that spending on repairs should rise by a tenth over the previous\n"
      "year. Several members asked for a report on the roof before the vote, and\n"
      "the chair promised one at the next meeting in the spring of that year.\n";
  const std::vector<std::pair<bool, std::string>> lines = {
      {false, "श्री गणेश नमः"},
      {false, "ผู้ใหญ่ ใจดี ที่นี่"},
      {true, "סעיף 15(ב)(4) לחוק ומספר 2024."},
      {true, "עִבְרִית הִיא שָׂפָה"},
      {true, "مُعَلِّم ١٢٣ و ٢٠٢٤"},
  };
  test::write_file(dir_ / "memo.txt", memo);
  std::string paragraphs, written;
  for (const auto& [rtl, line] : lines) {
    paragraphs += fmt::format("<text:p text:style-name=\"{}\">{}</text:p>", rtl ? "Rtl" : "Standard", line);
    written += line + "\n";
  }
  test::write_file(dir_ / "scripts.fodt",
                   flat_document("text",
                                 R"( <style:style style:name="Rtl" style:family="paragraph"><style:paragraph-properties style:writing-mode="rl-tb" fo:text-align="end"/></style:style>
)",
                                 paragraphs));
  for (const auto& [name, source] : {std::pair<std::string, std::string>{"memo.txt", memo}, {"scripts.fodt", written}}) {
    SCOPED_TRACE(name);
    const fs::path pdf = dir_ / (fs::path(name).stem().string() + ".pdf");
    ASSERT_TRUE(libreoffice_convert(*soffice, dir_ / name, pdf, work->path()).ok());
    auto text = run(pdf, {{"op", "toOffice"}, {"format", "txt"}});
    ASSERT_TRUE(text.ok()) << text.error().text();
    EXPECT_EQ(test::read_file(text->front()), source);
  }
}

// What LibreOffice prints comes back as written: characters beyond the
// first 65,536 (math letters, emoji) in text and in cells, each label and
// value in a cell of its own, a Hebrew cell in the order it is read, and a
// cell that wraps over three printed lines in one cell.
TEST_F(PdfConversions, WhatLibreOfficePrintsComesBackAsWritten) {
  const auto soffice = find_soffice(std::nullopt);
  ASSERT_TRUE(soffice) << "LibreOffice is not installed (./dev installs it)";
  auto work = make_work_dir();
  ASSERT_TRUE(work.ok());
  const std::string note = "Returned once because the box arrived damaged in transit and was sent again";
  const std::vector<std::pair<std::string, std::string>> sheet = {
      {"Date", "07/23/20"}, {"Integer", "1"}, {"English", "Hello"}, {"Hebrew", "שלום עולם"},
      {"Note", note},       {"Emoji", "🍣"}, {"Status", "open"}};
  test::write_file(dir_ / "labels.fods", label_value_sheet(sheet));
  ASSERT_TRUE(libreoffice_convert(*soffice, dir_ / "labels.fods", dir_ / "labels.pdf", work->path()).ok());
  auto cells = run(dir_ / "labels.pdf", {{"op", "toSheet"}, {"format", "csv"}});
  ASSERT_TRUE(cells.ok()) << cells.error().text();
  const std::string csv = test::read_file(cells->front());
  std::string rows;
  for (const auto& [label, value] : sheet) rows += label + "," + value + "\n";
  EXPECT_NE(csv.find("\n" + rows), std::string::npos) << csv;

  const std::string lines = "Let 𝑝 be a prime and 𝑓(𝑥) = sin 𝑥 + cos 𝑥.\nLunch today: 🍣 and tea.\n";
  test::write_file(dir_ / "math.txt", lines);
  ASSERT_TRUE(libreoffice_convert(*soffice, dir_ / "math.txt", dir_ / "math.pdf", work->path()).ok());
  auto text = run(dir_ / "math.pdf", {{"op", "toOffice"}, {"format", "txt"}});
  ASSERT_TRUE(text.ok()) << text.error().text();
  EXPECT_EQ(test::read_file(text->front()), lines);
}

// A page as a paper sets it, written for LibreOffice Writer: a title and an
// abstract across the page, two justified columns below them, then, each
// below a paragraph across the page, an introduction beside a table of
// glyphs and a timetable. `words` gets its
// words in the order they are read.
std::string paper_page(std::vector<std::string>& words) {
  // A paragraph, its words read next.
  const auto para = [&](const std::string& style, const std::string& text) {
    std::istringstream in(text);
    for (std::string w; in >> w;) words.push_back(w);
    return fmt::format("<text:p text:style-name=\"{}\">{}</text:p>", style, text);
  };
  const auto table = [&](const std::string& name, const std::vector<std::vector<std::string>>& rows) {
    std::string out = fmt::format("<table:table table:name=\"{}\"><table:table-column "
                                  "table:number-columns-repeated=\"{}\"/>", name, rows[0].size());
    for (const auto& row : rows) {
      out += "<table:table-row>";
      for (const auto& c : row) out += "<table:table-cell>" + para("Body", c) + "</table:table-cell>";
      out += "</table:table-row>";
    }
    return out + "</table:table>";
  };
  std::string body = para("Title", "Reading a page set in columns");
  body += para("Body", "Abstract. These lines run across the whole page above both columns and say in a few words "
                       "what follows, long enough to reach over the gutter between the two columns of the paper.");
  body += "<text:section text:style-name=\"Sect\" text:name=\"S\">";
  for (int k = 1; k <= 6; ++k)
    body += para("Body", fmt::format("Paragraph {} begins here and goes on for a while, so that its justified "
                                     "lines fill the column from edge to edge with words of many lengths, number {} "
                                     "of six.", k, k));
  body += "</text:section>";
  body += para("Body", "Below this line, which runs across the page as the abstract does, an introduction and a "
                       "table of glyphs sit side by side in the two cells of a table without lines.");
  const std::string intro = para("Body", "The introduction sits on the left of the table of glyphs and reads as "
                                         "running text over several lines, as the glyphs on its right are read "
                                         "after it, one row of the table after the other.");
  const std::string glyphs = table("Glyphs", {{"\u03B1", "alpha", "U+03B1"}, {"\u03B2", "beta", "U+03B2"},
                                              {"\u03C0", "pi", "U+03C0"}, {"\u2211", "sum", "U+2211"},
                                              {"\u221E", "infinity", "U+221E"}});
  body += "<table:table table:name=\"Side\"><table:table-column table:number-columns-repeated=\"2\"/><table:table-row>"
          "<table:table-cell table:style-name=\"Pad\">" + intro + "</table:table-cell>"
          "<table:table-cell table:style-name=\"Pad\">" + glyphs +
          "</table:table-cell></table:table-row></table:table>";
  body += para("Body", "The timetable below is a grid: each of its rows is read across, one after the other, as "
                       "its lines are printed on the page.");
  body += table("Times", {{"Time", "Monday", "Tuesday", "Wednesday"}, {"08:00", "Maths", "Physics", "Music"},
                          {"09:00", "History", "Maths", "Art"}, {"10:00", "Biology", "French", "Maths"}});
  return flat_document("text", R"( <style:style style:name="Sect" style:family="section"><style:section-properties>
  <style:columns fo:column-count="2" fo:column-gap="0.3in"/></style:section-properties></style:style>
 <style:style style:name="Title" style:family="paragraph"><style:paragraph-properties fo:text-align="center"/>
  <style:text-properties fo:font-size="18pt" fo:font-weight="bold"/></style:style>
 <style:style style:name="Body" style:family="paragraph"><style:paragraph-properties fo:text-align="justify"
  fo:margin-bottom="0.06in"/><style:text-properties fo:font-size="10pt"/></style:style>
 <style:style style:name="Pad" style:family="table-cell"><style:table-cell-properties fo:padding="0.1in"/>
  </style:style>
)", body);
}

// Text comes in the order it is read: the title and the abstract, then each
// column below them whole, then the introduction and the glyphs beside it,
// then the timetable row by row.
TEST_F(PdfConversions, ToTextReadsAPageSetInColumnsInItsOrder) {
  const auto soffice = find_soffice(std::nullopt);
  ASSERT_TRUE(soffice) << "LibreOffice is not installed (./dev installs it)";
  auto work = make_work_dir();
  ASSERT_TRUE(work.ok());
  std::vector<std::string> words;
  test::write_file(dir_ / "paper.fodt", paper_page(words));
  ASSERT_TRUE(libreoffice_convert(*soffice, dir_ / "paper.fodt", dir_ / "paper.pdf", work->path()).ok());
  auto text = run(dir_ / "paper.pdf", {{"op", "toOffice"}, {"format", "txt"}});
  ASSERT_TRUE(text.ok()) << text.error().text();
  const std::string got = test::read_file(text->front());
  std::vector<std::string> read;
  std::istringstream in(got);
  for (std::string w; in >> w;) read.push_back(w);
  EXPECT_EQ(read, words) << got;
}

TEST_F(PdfConversions, ToSheetNamesCsvFilesByPageAndRefusesPagesWithoutText) {
  const fs::path pdf = test::ps_pdf(dir_, "report", 3, 612, 792, "n 2 ne { 72 700 moveto (Row) show } if");
  auto r = run(pdf, {{"op", "toSheet"}, {"format", "csv"}});
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(*r, (JobOutputs{out_ / "report - Page 1.csv", out_ / "report - Page 3.csv"}));
  const std::string refusal =
      "Unsupported or damaged file: no table text was found (a scanned PDF needs OCR first: PDF Toolkit \u2192 Make "
      "searchable)";
  auto scan = invoke(scan_pdf(), {{"op", "toSheet"}, {"format", "xlsx"}});
  EXPECT_EQ(scan["state"], "failed");
  EXPECT_EQ(scan["error"], refusal);
  // Text of spaces alone gives sheets without rows: refused the same way.
  const fs::path spaces = test::ps_pdf(dir_, "spaces", 1, 612, 792, "72 700 moveto (      ) show");
  auto blank = run(spaces, {{"op", "toSheet"}, {"format", "csv"}});
  ASSERT_FALSE(blank.ok());
  EXPECT_EQ(blank.error().text(), refusal);
  EXPECT_EQ(test::list_dir(out_).size(), 2u);
}

TEST_F(PdfConversions, ToSlidesMakesAPresentationLibreOfficeShows) {
  auto r = run(three_pages(), {{"op", "toSlides"}});
  ASSERT_TRUE(r.ok()) << r.error().text();
  const fs::path pptx = out_ / "three.pptx";
  EXPECT_EQ(*r, JobOutputs{pptx});
  EXPECT_NE(zip_entry(pptx, "ppt/presentation.xml").find("<p:sldSz cx=\"9144000\" cy=\"11833411\"/>"),
            std::string::npos);
  const auto listing = test::run_shell("zipinfo " + test::shell_quote(pptx.string()) + " | grep media/").out;
  EXPECT_EQ(listing.find("defN"), std::string::npos) << listing;
  EXPECT_NE(listing.find("ppt/media/image3.jpeg"), std::string::npos) << listing;

  const auto soffice = find_soffice(std::nullopt);
  ASSERT_TRUE(soffice) << "LibreOffice is not installed (./dev installs it)";
  auto work = make_work_dir();
  ASSERT_TRUE(work.ok());
  ASSERT_TRUE(libreoffice_convert(*soffice, pptx, dir_ / "slides.pdf", work->path()).ok());
  EXPECT_EQ(test::page_count(dir_ / "slides.pdf"), 3);

  auto empty = run(test::objects_pdf(dir_, "empty", {"<< /Type /Catalog /Pages 2 0 R >>",
                                                      "<< /Type /Pages /Kids [] /Count 0 >>"}),
                   {{"op", "toSlides"}});
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error().text(), "the PDF has no pages");
}

// Pages of A4, Letter, A4 landscape, A5 and A4 (width, height in points):
// the slides are A4's shape, and each picture keeps its page's shape, as
// large as the slide holds and centred.
TEST_F(PdfConversions, ToSlidesKeepsEachPagesShape) {
  const std::vector<std::pair<double, double>> sizes = {{595, 842}, {612, 792}, {842, 595}, {420, 595}, {595, 842}};
  std::vector<std::string> objects{"<< /Type /Catalog /Pages 2 0 R >>", ""};
  std::string kids;
  for (size_t i = 0; i < sizes.size(); ++i) {
    kids += std::to_string(i + 3) + " 0 R ";
    objects.push_back(fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 {} {}] >>", sizes[i].first,
                                  sizes[i].second));
  }
  objects[1] = fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, sizes.size());
  auto r = run(test::objects_pdf(dir_, "sizes", objects), {{"op", "toSlides"}});
  ASSERT_TRUE(r.ok()) << r.error().text();
  const fs::path pptx = out_ / "sizes.pptx";
  static const std::regex slide_size(R"re(<p:sldSz cx="(\d+)" cy="(\d+)"/>)re");
  std::smatch m;
  const std::string pres = zip_entry(pptx, "ppt/presentation.xml");
  ASSERT_TRUE(std::regex_search(pres, m, slide_size)) << pres;
  const double slide_cx = std::stod(m[1]), slide_cy = std::stod(m[2]);
  EXPECT_EQ(slide_cx, 9144000);
  EXPECT_NEAR(slide_cy / slide_cx, 842.0 / 595, 0.002);
  static const std::regex place(R"re(<a:off x="(\d+)" y="(\d+)"/><a:ext cx="(\d+)" cy="(\d+)"/>)re");
  for (size_t k = 1; k <= sizes.size(); ++k) {
    const std::string slide = zip_entry(pptx, fmt::format("ppt/slides/slide{}.xml", k));
    ASSERT_TRUE(std::regex_search(slide, m, place)) << slide;
    const double x = std::stod(m[1]), y = std::stod(m[2]), cx = std::stod(m[3]), cy = std::stod(m[4]);
    const auto [w, h] = sizes[k - 1];
    EXPECT_NEAR(cx / cy, w / h, 0.005 * w / h) << "page " << k;
    EXPECT_LE(x + cx, slide_cx);
    EXPECT_LE(y + cy, slide_cy);
    EXPECT_TRUE(cx == slide_cx || cy == slide_cy) << "page " << k << " could be larger";
    EXPECT_NEAR(2 * x + cx, slide_cx, 1) << "page " << k;
    EXPECT_NEAR(2 * y + cy, slide_cy, 1) << "page " << k;
  }
}

TEST_F(PdfConversions, ToPdfaRebuildsPagesAsSearchablePdfa) {
  const fs::path pdf = three_pages();
  auto first = invoke(pdf, {{"op", "toPdfa"}});
  ASSERT_EQ(first["state"], "done") << first.dump();
  const fs::path out = out_ / "three (PDF-A).pdf";
  EXPECT_EQ(first["outputs"], json::array({out.string()}));
  EXPECT_EQ(test::page_count(out), 3);
  EXPECT_EQ(test::run_shell("pdfinfo -f 1 -l 3 " + test::shell_quote(out.string()) + " | grep -c '612 x 792 pts'").out,
            "3\n");
  const auto meta = test::run_shell("pdfinfo -meta " + test::shell_quote(out.string())).out;
  EXPECT_NE(meta.find("<pdfaid:part>2</pdfaid:part><pdfaid:conformance>B</pdfaid:conformance>"), std::string::npos);
  for (int page = 1; page <= 3; ++page) {
    const auto text = test::run_shell("pdftotext -f " + std::to_string(page) + " -l " + std::to_string(page) + " " +
                                      test::shell_quote(out.string()) + " -").out;
    EXPECT_NE(text.find("Page " + std::to_string(page)), std::string::npos) << text;
    EXPECT_NE(text.find("archive words here"), std::string::npos) << text;
  }
  auto second = run(pdf, {{"op", "toPdfa"}});
  ASSERT_TRUE(second.ok()) << second.error().text();
  EXPECT_EQ(*second, JobOutputs{out_ / "three (PDF-A) (1).pdf"});

  auto empty = run(test::objects_pdf(dir_, "empty", {"<< /Type /Catalog /Pages 2 0 R >>",
                                                      "<< /Type /Pages /Kids [] /Count 0 >>"}),
                   {{"op", "toPdfa"}});
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error().text(), "the PDF has no pages");
}

// Each word of the invisible text as pdftotext finds it: its text, left
// edge, top and height.
struct PlacedWord {
  std::string text;
  double left, top, height;
};
std::vector<PlacedWord> placed_words(const fs::path& pdf) {
  const auto html = test::run_shell("pdftotext -bbox " + test::shell_quote(pdf.string()) + " -").out;
  static const std::regex word(R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="[0-9.]+" yMax="([0-9.]+)">([^<]*)</word>)re");
  std::vector<PlacedWord> out;
  for (std::sregex_iterator it(html.begin(), html.end(), word), end; it != end; ++it) {
    const double top = std::stod((*it)[2]);
    out.push_back({(*it)[4], std::stod((*it)[1]), top, std::stod((*it)[3]) - top});
  }
  return out;
}

// Words sharing a line, a word of another size on the same line, and a line
// below: each word of the PDF/A text keeps its line, its order and its size,
// and each drawn run starts where the page's does.
TEST_F(PdfConversions, ToPdfaKeepsEveryWordAtItsPlaceAndSize) {
  const fs::path pdf = test::ps_pdf(dir_, "lines", 1, 612, 792,
                                    "/Times-Roman findfont 11 scalefont setfont 72 700 moveto (archive words here) show "
                                    "/Times-Roman findfont 22 scalefont setfont 300 700 moveto (Large) show "
                                    "/Times-Roman findfont 11 scalefont setfont 400 700 moveto (after) show "
                                    "90 600 moveto (lower line) show");
  auto r = run(pdf, {{"op", "toPdfa"}});
  ASSERT_TRUE(r.ok()) << r.error().text();
  const auto source = placed_words(pdf);
  const auto rebuilt = placed_words(out_ / "lines (PDF-A).pdf");
  ASSERT_EQ(source.size(), 7u);
  ASSERT_EQ(rebuilt.size(), source.size());
  for (size_t i = 0; i < source.size(); ++i) {
    const auto& a = source[i];
    const auto& b = rebuilt[i];
    EXPECT_EQ(b.text, a.text);
    EXPECT_NEAR(b.top, a.top, 0.2 * a.height + 1) << a.text;
    EXPECT_NEAR(b.height, a.height, 0.3 * a.height) << a.text;
    if (i > 0 && a.top == source[i - 1].top) EXPECT_GT(b.left, rebuilt[i - 1].left) << a.text;
  }
  // Another font draws each word, stretched to the width it has on the page:
  // its edge moves by a glyph's bearing at most, and words later in a run do
  // not drift with the other font's widths.
  for (size_t i = 0; i < source.size(); ++i) EXPECT_NEAR(rebuilt[i].left, source[i].left, 1.5) << source[i].text;
}

// Each word pdftotext finds on a page, with its box on the page as shown
// (the crop box, turned by the page's rotation), in reading order.
std::vector<test::WordBox> shown_words(const fs::path& pdf, int page) {
  const auto html = test::run_shell("pdftotext -cropbox -bbox -f " + std::to_string(page) + " -l " +
                                    std::to_string(page) + " " + test::shell_quote(pdf.string()) + " -").out;
  static const std::regex word(
      R"re(<word xMin="([0-9.-]+)" yMin="([0-9.-]+)" xMax="([0-9.-]+)" yMax="([0-9.-]+)">([^<]*)</word>)re");
  std::vector<test::WordBox> out;
  for (std::sregex_iterator it(html.begin(), html.end(), word), end; it != end; ++it)
    out.push_back({(*it)[5], std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4])});
  return out;
}

// Pages whose visible box does not start at 0,0, or that are shown turned,
// with words upright as shown and words turned with the page: the text
// layer holds the words the page shows, where it shows them, and none that
// its crop box hides.
TEST_F(PdfConversions, ToPdfaPutsTheTextOnTheWordsAsShown) {
  const std::string font = "/Resources << /Font << /F1 3 0 R >> >>";
  auto page = [&](const std::string& boxes, int contents) {
    return "<< /Type /Page /Parent 2 0 R " + boxes + " " + font + " /Contents " + std::to_string(contents) + " 0 R >>";
  };
  // Words upright as shown: turned against the page's rotation.
  const std::vector<std::pair<std::string, std::string>> pages = {
      {"/MediaBox [0 0 612 792] /CropBox [100 100 400 500]",
       "BT /F1 20 Tf 150 300 Td (inside words) Tj ET BT /F1 20 Tf 150 700 Td (hidden above) Tj ET "
       "BT /F1 20 Tf 450 200 Td (hidden right) Tj ET"},
      {"/MediaBox [0 100 612 892]", "BT /F1 24 Tf 72 800 Td (upper line) Tj ET BT /F1 24 Tf 72 130 Td (lower line) Tj ET"},
      {"/MediaBox [0 0 612 792] /CropBox [50 60 562 732] /Rotate 90",
       "BT /F1 20 Tf 0 1 -1 0 300 200 Tm (turned words) Tj ET BT /F1 20 Tf 0 1 -1 0 500 150 Tm (second row) Tj ET"},
      {"/MediaBox [-200 -100 412 692] /Rotate 180",
       "BT /F1 20 Tf -1 0 0 -1 300 500 Tm (upside down) Tj ET BT /F1 20 Tf -1 0 0 -1 100 200 Tm (not really) Tj ET"},
      {"/MediaBox [0 0 612 792] /CropBox [20 30 592 762] /Rotate 270",
       "BT /F1 20 Tf 0 -1 1 0 300 600 Tm (other way) Tj ET"},
      // Words upright on the unturned page, so shown turned with it.
      {"/MediaBox [0 0 612 792] /Rotate 180", "BT /F1 20 Tf 100 600 Td (upside words) Tj ET"},
      {"/MediaBox [0 0 612 792] /CropBox [30 40 580 760] /Rotate 90",
       "BT /F1 20 Tf 100 600 Td (running down) Tj ET BT /F1 20 Tf 100 500 Td (next column) Tj ET"},
      {"/MediaBox [0 100 612 892] /Rotate 270", "BT /F1 20 Tf 100 600 Td (running up) Tj ET"},
  };
  std::vector<std::string> objects{"<< /Type /Catalog /Pages 2 0 R >>", "",
                                   "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
  std::string kids;
  for (size_t i = 0; i < pages.size(); ++i) {
    const int page_object = int(objects.size()) + 1;
    kids += std::to_string(page_object) + " 0 R ";
    objects.push_back(page(pages[i].first, page_object + 1));
    objects.push_back(test::stream_object("", pages[i].second));
  }
  objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>";
  const fs::path pdf = test::objects_pdf(dir_, "boxes", objects);
  auto r = run(pdf, {{"op", "toPdfa"}});
  ASSERT_TRUE(r.ok()) << r.error().text();
  const fs::path out = out_ / "boxes (PDF-A).pdf";
  for (int n = 1; n <= int(pages.size()); ++n) {
    const auto seen = shown_words(pdf, n);
    const auto layer = shown_words(out, n);
    ASSERT_FALSE(seen.empty()) << "page " << n;
    std::vector<std::string> seen_text, layer_text;
    for (const auto& w : seen) seen_text.push_back(w.text);
    for (const auto& w : layer) layer_text.push_back(w.text);
    EXPECT_EQ(layer_text, seen_text) << "page " << n;
    if (layer.size() != seen.size()) continue;
    // Each word's box lies on the shown word's box, to a fraction of the
    // font size (the layer's font is another one).
    for (size_t i = 0; i < seen.size(); ++i) {
      const auto& a = seen[i];
      const auto& b = layer[i];
      const double size = std::min(a.x_max - a.x_min, a.y_max - a.y_min), near = 0.3 * size + 2;
      EXPECT_NEAR(b.x_min, a.x_min, near) << "page " << n << " " << a.text;
      EXPECT_NEAR(b.x_max, a.x_max, near) << "page " << n << " " << a.text;
      EXPECT_NEAR(b.y_min, a.y_min, near) << "page " << n << " " << a.text;
      EXPECT_NEAR(b.y_max, a.y_max, near) << "page " << n << " " << a.text;
    }
  }
  EXPECT_EQ(pdf_text(out).find("hidden"), std::string::npos) << pdf_text(out);
}

// A page whose text holds two Chinese characters that no installed font
// shows (a ToUnicode map gives them to the codes A and B) and Latin words.
fs::path chinese_pdf(const test::TempDir& dir) {
  const std::string cmap =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /X def "
      "1 begincodespacerange <00> <FF> endcodespacerange 2 beginbfchar <41> <6F22> <42> <5B57> endbfchar "
      "endcmap CMapName currentdict /CMap defineresource pop end end";
  const std::string content = "BT /F1 24 Tf 72 700 Td (Latin words) Tj ET BT /F2 24 Tf 72 650 Td (AB) Tj ET";
  return test::objects_pdf(
      dir, "chinese",
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R /F2 5 0 R >> >> "
       "/Contents 6 0 R >>",
       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode 7 0 R >>", test::stream_object("", content),
       test::stream_object("", cmap)});
}

TEST_F(PdfConversions, ToPdfaLeavesOutCharactersNoFontShows) {
  const fs::path pdf = chinese_pdf(dir_);
  ASSERT_NE(pdf_text(pdf).find("\u6f22\u5b57"), std::string::npos) << pdf_text(pdf);
  auto r = run(pdf, {{"op", "toPdfa"}});
  ASSERT_TRUE(r.ok()) << r.error().text();
  const std::string text = pdf_text(r->front());
  EXPECT_NE(text.find("Latin words"), std::string::npos) << text;
}

TEST_F(PdfConversions, CancellingToPdfaWhileTypstRunsLeavesNothing) {
  // Enough pages that typst works for a while.
  const fs::path pdf = test::ps_pdf(dir_, "long", 40, 612, 792, "72 700 moveto (Some words on the page) show");
  std::stop_source cancel;
  std::optional<Result<JobOutputs>> result;
  std::thread job([&] { result.emplace(run(pdf, {{"op", "toPdfa"}}, cancel.get_token())); });
  // typst has started once the sources are in the work folder.
  fs::path work;
  test::eventually([&] {
    std::error_code ec;
    for (fs::directory_iterator it(tmp_, ec), end; !ec && it != end; it.increment(ec))
      for (fs::directory_iterator f(it->path(), ec); !ec && f != end; f.increment(ec))
        if (f->path().extension() == ".typ") work = it->path();
    return !work.empty();
  });
  ASSERT_FALSE(work.empty());
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  cancel.request_stop();
  job.join();
  ASSERT_FALSE(result->ok());
  EXPECT_TRUE(result->error().is(AppError::Kind::Cancelled)) << result->error().text();
  EXPECT_TRUE(test::list_dir(out_).empty());
  // "[/]..." matches the path but not this pgrep's own command line.
  EXPECT_EQ(test::run_shell("pgrep -f " + test::shell_quote("[/]" + work.string().substr(1))).out, "");
}

// The objects of a PDF as qpdf's JSON shows them, by "N 0 R".
std::map<std::string, json> pdf_objects(const fs::path& pdf) {
  const auto r = test::run_shell("qpdf --json=2 --json-stream-data=none " + test::shell_quote(pdf.string()));
  const json all = json::parse(r.out);
  std::map<std::string, json> objects;
  for (const auto& [key, o] : all.at("qpdf").at(1).items()) {
    if (key.rfind("obj:", 0) == 0) objects[key.substr(4)] = o.contains("value") ? o.at("value") : o.at("stream").at("dict");
    if (key == "trailer") objects[key] = o.at("value");
  }
  return objects;
}

// Pages rebuilt upright from their visible area keep their bookmarks
// (explicit, by action, by name through an action): a bookmark's point on a
// cropped page and on a page shown turned is the same point of the page as
// seen.
TEST_F(PdfConversions, ToPdfaKeepsTheBookmarksAtTheirPlaces) {
  const auto page = [](const std::string& extra) {
    return "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] " + extra + " >>";
  };
  const fs::path in = test::objects_pdf(
      dir_, "book",
      {"<< /Type /Catalog /Pages 2 0 R /Outlines 3 0 R /Names << /Dests << /Names [(turned) [6 0 R /XYZ 72 700 0]] "
       ">> >> >>",
       "<< /Type /Pages /Kids [4 0 R 5 0 R 6 0 R] /Count 3 >>",
       "<< /Type /Outlines /First 7 0 R /Last 9 0 R /Count 5 >>", page(""), page("/CropBox [100 100 400 500]"),
       page("/Rotate 90"),
       "<< /Title (Start) /Parent 3 0 R /Next 8 0 R /Dest [4 0 R /XYZ 72 700 0] >>",
       "<< /Title (Cropped) /Parent 3 0 R /Prev 7 0 R /Next 9 0 R /First 10 0 R /Last 11 0 R /Count 2 "
       "/A << /S /GoTo /D [5 0 R /XYZ 150 450 null] >> >>",
       "<< /Title (Turned) /Parent 3 0 R /Prev 8 0 R /A << /S /GoTo /D (turned) >> >>",
       "<< /Title (Shown) /Parent 8 0 R /Next 11 0 R /Dest [5 0 R /XYZ null null null] >>",
       "<< /Title (Top) /Parent 8 0 R /Prev 10 0 R /Dest [5 0 R /FitH 500] >>"});
  auto r = run(in, {{"op", "toPdfa"}});
  ASSERT_TRUE(r) << r.error().text();
  ASSERT_EQ(r->size(), 1u);
  const fs::path out = r->front();
  EXPECT_EQ(test::run_shell("pdfinfo -f 1 -l 3 " + test::shell_quote(out.string()) + " | grep -c 'size: *300 x 400'").out,
            "1\n");
  std::vector<nlohmann::json> dests;
  EXPECT_EQ(test::bookmarks(out, &dests), (std::vector<test::Mark>{{0, "Start", 1}, {0, "Cropped", 2}, {1, "Shown", 2},
                                                                   {1, "Top", 2}, {0, "Turned", 3}}));
  // [page /XYZ left top zoom] in the rebuilt page's points.
  const auto at = [&](size_t i) { return std::pair{dests[i].at(2).get<double>(), dests[i].at(3).get<double>()}; };
  EXPECT_EQ(at(0), (std::pair{72.0, 700.0}));
  EXPECT_EQ(at(1), (std::pair{50.0, 350.0}));  // 50 in from the crop's left, 50 below its top
  EXPECT_EQ(dests[2], (nlohmann::json{dests[2].at(0), "/XYZ", nullptr, nullptr, nullptr}));  // the page as it is shown
  EXPECT_EQ(at(3), (std::pair{0.0, 400.0}));    // the crop's top
  EXPECT_EQ(at(4), (std::pair{700.0, 540.0}));  // turned right: the point's height is across, 72 down
  const auto meta = test::run_shell("pdfinfo -meta " + test::shell_quote(out.string())).out;
  EXPECT_NE(meta.find("<pdfaid:part>2</pdfaid:part><pdfaid:conformance>B</pdfaid:conformance>"), std::string::npos);
  EXPECT_EQ(test::run_shell("qpdf --check " + test::shell_quote(out.string())).exit_code, 0);
}

// A document longer than one Typst run holds within the engine memory limit
// (lowered here, as on a small machine): it is compiled in parts and joined
// into one PDF/A in which every page keeps its size and text, and its place
// in the tagged structure.
TEST_F(PdfConversions, ToPdfaOfALongDocumentStaysWithinTheEngineLimit) {
  constexpr int kPages = 40;
  test::EnvScope memory({{"VELK_ENGINE_MEMORY_MB", std::string("400")}});
  const fs::path pdf = test::ps_pdf(dir_, "book", kPages, 612, 792,
                                    "72 700 moveto (Page ) show n 3 string cvs show 72 650 moveto (archive words here) show");
  auto r = run(pdf, {{"op", "toPdfa"}});
  ASSERT_TRUE(r.ok()) << r.error().text();
  const fs::path out = out_ / "book (PDF-A).pdf";
  ASSERT_EQ(*r, JobOutputs{out});
  EXPECT_EQ(test::run_shell("qpdf --check " + test::shell_quote(out.string())).exit_code, 0);
  EXPECT_EQ(test::page_count(out), kPages);
  EXPECT_EQ(test::run_shell("pdfinfo -f 1 -l 40 " + test::shell_quote(out.string()) + " | grep -c '612 x 792 pts'").out,
            std::to_string(kPages) + "\n");
  const auto meta = test::run_shell("pdfinfo -meta " + test::shell_quote(out.string())).out;
  EXPECT_NE(meta.find("<pdfaid:part>2</pdfaid:part><pdfaid:conformance>B</pdfaid:conformance>"), std::string::npos);
  EXPECT_NE(meta.find("<xmpTPg:NPages>40</xmpTPg:NPages>"), std::string::npos) << meta;
  for (int page : {1, 20, 21, 40}) {
    const auto text = test::run_shell("pdftotext -f " + std::to_string(page) + " -l " + std::to_string(page) + " " +
                                      test::shell_quote(out.string()) + " -").out;
    EXPECT_NE(text.find("Page " + std::to_string(page) + "\n"), std::string::npos) << page << ": " << text;
    EXPECT_NE(text.find("archive words here"), std::string::npos) << page << ": " << text;
  }

  // Every page has a structure key of its own, the structure's parent tree
  // lists each, and each element it names belongs to the one structure tree.
  auto objects = pdf_objects(out);
  const json catalog = objects.at(objects.at("trailer").at("/Root").get<std::string>());
  const std::string tree_ref = catalog.at("/StructTreeRoot").get<std::string>();
  const json tree = objects.at(tree_ref);
  EXPECT_EQ(tree.at("/ParentTreeNextKey"), kPages);
  std::map<int, json> parents;
  std::function<void(const json&)> walk = [&](const json& node) {
    const json& n = node.is_string() ? objects.at(node.get<std::string>()) : node;
    if (n.contains("/Nums"))
      for (size_t i = 0; i + 1 < n.at("/Nums").size(); i += 2) parents[n.at("/Nums")[i].get<int>()] = n.at("/Nums")[i + 1];
    if (n.contains("/Kids"))
      for (const auto& kid : n.at("/Kids")) walk(kid);
  };
  walk(tree.at("/ParentTree"));
  std::set<int> keys;
  for (const auto& [ref, o] : objects)
    if (o.is_object() && o.value("/Type", "") == "/Page") keys.insert(o.at("/StructParents").get<int>());
  ASSERT_EQ(keys.size(), size_t(kPages));
  EXPECT_EQ(*keys.begin(), 0);
  EXPECT_EQ(*keys.rbegin(), kPages - 1);
  for (int key : keys) {
    ASSERT_TRUE(parents.count(key)) << key;
    const json& list = parents[key].is_string() ? objects.at(parents[key].get<std::string>()) : parents[key];
    ASSERT_FALSE(list.empty()) << key;
    for (const auto& element : list) {
      std::string at = element.get<std::string>();
      for (int depth = 0; depth < 8 && at != tree_ref; ++depth) at = objects.at(at).at("/P").get<std::string>();
      EXPECT_EQ(at, tree_ref) << "page key " << key;
    }
  }
}

// Consecutive parts cover the pages in order; a page larger than a part may
// be has one of its own, and parts stop growing at 50 pages.
TEST(PdfaParts, SplitPagesByTheMemoryTypstHoldsForThem) {
  auto letter = [](size_t words) {
    PdfaPage p{"p.jpg", std::vector<PdfaWord>(words, PdfaWord{"word", 72, 72, 11, 30}), 612, 792};
    return p;
  };
  EXPECT_GT(pdfa_page_memory(letter(600)), pdfa_page_memory(letter(0)));
  PdfaPage poster = letter(0);
  poster.width = poster.height = 14400;  // 200 inches a side
  using Parts = std::vector<std::pair<size_t, size_t>>;
  struct Case {
    std::vector<PdfaPage> pages;
    uint64_t budget;
    Parts expected;
  };
  const Case cases[] = {
      {std::vector<PdfaPage>(3, letter(0)), uint64_t(1) << 40, Parts{{0, 3}}},
      {std::vector<PdfaPage>(120, letter(0)), uint64_t(1) << 40, Parts{{0, 50}, {50, 50}, {100, 20}}},
      {{letter(0), poster, letter(0)}, pdfa_page_memory(poster) / 2, Parts{{0, 1}, {1, 1}, {2, 1}}},
      {{}, uint64_t(1) << 30, Parts{}},
  };
  for (const auto& c : cases) EXPECT_EQ(pdfa_parts(c.pages, c.budget), c.expected) << c.pages.size();
}

TEST_F(PdfConversions, ToOfficeTextAndMarkdownComeFromThePageText) {
  const fs::path pdf = test::ps_pdf(dir_, "notes", 2, 612, 792,
                                    "72 700 moveto (Total *net* #1) show 72 680 moveto (1. item - [x] <y>) show "
                                    "72 660 moveto (- dash and more words to pass the text check) show");
  ASSERT_TRUE(run(pdf, {{"op", "toOffice"}, {"format", "txt"}}).ok());
  const std::string txt = test::read_file(out_ / "notes.txt");
  EXPECT_EQ(txt.find('\r'), std::string::npos);
  EXPECT_EQ(txt.rfind("Total *net* #1\n1. item - [x] <y>\n- dash", 0), 0u) << txt;
  EXPECT_NE(txt.find("check\n\nTotal"), std::string::npos) << txt;
  ASSERT_TRUE(run(pdf, {{"op", "toOffice"}, {"format", "md"}}).ok());
  const std::string md = test::read_file(out_ / "notes.md");
  EXPECT_EQ(md.rfind("Total \\*net\\* \\#1\n1\\. item - \\[x\\] \\<y\\>\n\\- dash", 0), 0u) << md;
}

// Text and Markdown read the page as shown: a page drawn turned gives the
// same lines as the upright one, the comparison finds them equal, and two
// columns come one after the other whatever order they are drawn in.
TEST_F(PdfConversions, ToOfficeTextReadsLinesAsShownInReadingOrder) {
  const fs::path upright = test::shown_page_pdf(dir_, "upright", workbook_content(), false);
  const fs::path turned = test::shown_page_pdf(dir_, "turned", workbook_content(), true);
  for (const auto& [pdf, format] : std::vector<std::pair<fs::path, std::string>>{
           {upright, "txt"}, {turned, "txt"}, {turned, "md"}}) {
    SCOPED_TRACE(pdf.stem().string() + " " + format);
    auto r = run(pdf, {{"op", "toOffice"}, {"format", format}});
    ASSERT_TRUE(r.ok()) << r.error().text();
    EXPECT_EQ(test::read_file(r->front()), workbook_text());
  }
  auto compared = run_pdf_operation({upright, turned}, out_, *parse_pdf_options({{"op", "compare"}}), {}, {});
  ASSERT_TRUE(compared.ok()) << compared.error().text();
  EXPECT_NE(test::read_file(compared->front()).find("The text of the two files is the same."), std::string::npos);

  std::string columns;
  for (const char* side : {"Left", "Right"})
    for (int i = 1; i <= 20; ++i) columns += fmt::format("{} column line {:02} words\n", side, i);
  for (const bool row_by_row : {true, false}) {
    SCOPED_TRACE(row_by_row ? "row by row" : "column by column");
    const fs::path pdf =
        test::shown_page_pdf(dir_, row_by_row ? "rows" : "columns", two_columns_content(row_by_row), false);
    auto r = run(pdf, {{"op", "toOffice"}, {"format", "txt"}});
    ASSERT_TRUE(r.ok()) << r.error().text();
    EXPECT_EQ(test::read_file(r->front()), columns);
  }
}

TEST_F(PdfConversions, ToOfficeRunsTheChosenSofficeAndRefusesScansFirst) {
  const fs::path pdf = three_pages();
  const auto stand_in = test::soffice_stand_in(dir_ / "lo", test::StandIn::Converts);
  auto r = run(pdf, {{"op", "toOffice"}, {"format", "odt"}, {"libreofficePath", stand_in.string()}});
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_NE(test::read_file(out_ / "three.odt").find("converted three.pdf\n"), std::string::npos);
  EXPECT_NE(test::read_file(stand_in.string() + ".log").find("--infilter=writer_pdf_import\n--convert-to\nodt\n"),
            std::string::npos);

  // Word goes through OpenDocument: the last run exports the laid-out import.
  r = run(pdf, {{"op", "toOffice"}, {"format", "docx"}, {"libreofficePath", stand_in.string()}});
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_NE(test::read_file(out_ / "three.docx").find("converted three.odt\n"), std::string::npos);
  const std::string log = test::read_file(stand_in.string() + ".log");
  EXPECT_EQ(log.find("--infilter"), std::string::npos) << log;
  EXPECT_NE(log.find("--convert-to\ndocx:MS Word 2007 XML\n"), std::string::npos) << log;

  fs::remove(stand_in.string() + ".log");
  for (const char* format : {"docx", "txt"}) {
    auto scan = run(scan_pdf(), {{"op", "toOffice"}, {"format", format}, {"libreofficePath", stand_in.string()}});
    ASSERT_FALSE(scan.ok());
    EXPECT_EQ(scan.error().text(),
              "Unsupported or damaged file: this PDF is a scan (pictures of pages, no text). Make it searchable first "
              "with PDF Toolkit \u2192 Make searchable (OCR), then convert it.");
  }
  EXPECT_FALSE(fs::exists(stand_in.string() + ".log"));
  // Pages of shapes without pictures, or a form whose text is only in its
  // fields, are no scan: they only have no text.
  const fs::path form = test::objects_pdf(
      dir_, "form",
      {"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] >> >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R] >>",
       "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (Ada Lovelace) /Rect [50 700 250 720] /P 3 0 R >>"});
  for (const fs::path& pdf : {test::ps_pdf(dir_, "shapes", 2, 612, 792, "0.5 setgray 72 72 400 600 rectfill"), form}) {
    auto none = run(pdf, {{"op", "toOffice"}, {"format", "txt"}});
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error().text(),
              "Unsupported or damaged file: this PDF has no text to convert: its pages hold no characters (text drawn "
              "as shapes, or typed only into form fields, is not read).");
  }

  const auto nothing = test::soffice_stand_in(dir_ / "lo2", test::StandIn::WritesNothing);
  auto unread = run(pdf, {{"op", "toOffice"}, {"format", "rtf"}, {"libreofficePath", nothing.string()}});
  ASSERT_FALSE(unread.ok());
  EXPECT_EQ(unread.error().text(),
            "LibreOffice could not read this PDF. It may be damaged or password-protected (unlock it first).");
  EXPECT_EQ(test::list_dir(out_), (std::vector<std::string>{"three.docx", "three.odt"}));
  EXPECT_EQ(needs_libreoffice_error(std::nullopt).error().text(),
            "Unsupported or damaged file: " + libreoffice_missing_text(LoInstallerSettings::build().available()));
  EXPECT_EQ(libreoffice_missing_text(false),
            "PDF to Word needs LibreOffice (free). Install it with your system's package manager, or set its location "
            "in Settings (the one-click installer is not available in this build).");
}

TEST_F(PdfConversions, ToOfficeReadsEncryptedAndJunkLedPdfsLibreofficeCannotOpen) {
  // Both open in every other engine; LibreOffice on its own writes nothing for them.
  const fs::path pdf = three_pages();
  const fs::path encrypted = dir_ / "encrypted.pdf", junk = dir_ / "junk.pdf";
  ASSERT_EQ(test::run_shell("qpdf --encrypt '' owner 256 -- " + test::shell_quote(pdf.string()) + " " +
                            test::shell_quote(encrypted.string()))
                .exit_code,
            0);
  test::write_file(junk, "mail headers before the file\n\n" + test::read_file(pdf));
  for (const auto& input : {encrypted, junk}) {
    const std::string before = test::read_file(input);
    auto status = invoke(input, {{"op", "toOffice"}, {"format", "docx"}});
    ASSERT_EQ(status["state"], "done") << input.filename() << status.dump();
    const fs::path out = out_ / (input.stem().string() + ".docx");
    EXPECT_NE(zip_entry(out, "word/document.xml").find("archive words here"), std::string::npos) << input.filename();
    EXPECT_EQ(test::read_file(input), before);
  }
}

// The words of a PDF's page, as poppler reads them.
std::vector<std::string> page_words(const fs::path& pdf, int page) {
  const std::string p = std::to_string(page);
  std::istringstream text(
      test::run_shell("pdftotext -f " + p + " -l " + p + " " + test::shell_quote(pdf.string()) + " -").out);
  std::vector<std::string> words;
  for (std::string w; text >> w;) words.push_back(w);
  return words;
}

// How many of `want`'s words `got` holds in the same order (a longest
// common subsequence).
size_t words_in_order(const std::vector<std::string>& want, const std::vector<std::string>& got) {
  std::vector<size_t> row(got.size() + 1, 0);
  for (const auto& w : want) {
    size_t diagonal = 0;
    for (size_t j = 1; j <= got.size(); ++j) {
      const size_t up = row[j];
      row[j] = w == got[j - 1] ? diagonal + 1 : std::max(row[j], row[j - 1]);
      diagonal = up;
    }
  }
  return row.back();
}

// "W x H" of every page, in points rounded.
std::vector<std::string> page_sizes(const fs::path& pdf) {
  const auto info = test::run_shell("pdfinfo -f 1 -l 99 " + test::shell_quote(pdf.string())).out;
  std::vector<std::string> sizes;
  static const std::regex size_line(R"(Page +\d+ size: +([\d.]+) x ([\d.]+) pts)");
  for (std::sregex_iterator it(info.begin(), info.end(), size_line), end; it != end; ++it)
    sizes.push_back(std::to_string(std::lround(std::stod((*it)[1]))) + " x " +
                    std::to_string(std::lround(std::stod((*it)[2]))));
  return sizes;
}

TEST_F(PdfConversions, ToOfficeWithTheRealLibreofficeKeepsEveryPageInPlace) {
  // A4, A4 turned to landscape, and Letter with a picture under its text: a
  // heading and a paragraph each.
  std::string ps =
      "%!PS\n/Helvetica findfont 14 scalefont setfont\n"
      "/lines { /y exch def { 72 y moveto show /y y 24 sub def } forall } def\n"
      "<< /PageSize [595 842] >> setpagedevice\n"
      "[(First page heading) (apple banana cherry delta echo foxtrot) (golf hotel india juliet)] 760 lines showpage\n"
      "<< /PageSize [842 595] >> setpagedevice\n"
      "[(Second page turned) (kilo lima mike november oscar papa) (quebec romeo sierra tango)] 520 lines showpage\n"
      "<< /PageSize [612 792] >> setpagedevice\n"
      "[(Third page pictured) (uniform victor whiskey xray yankee zulu) (archive words here)] 700 lines\n"
      "gsave 72 300 translate 200 200 scale 16 16 8 [16 0 0 -16 0 16] {<";
  for (int i = 0; i < 16 * 16; ++i) ps += (i % 3 ? "20c040" : "c02040");
  ps += ">} false 3 colorimage grestore showpage\n";
  const fs::path ps_file = dir_ / "mixed.ps", pdf = dir_ / "mixed.pdf";
  test::write_file(ps_file, ps);
  ASSERT_EQ(test::run_shell("ps2pdf -dAutoRotatePages=/None " + test::shell_quote(ps_file.string()) + " " +
                            test::shell_quote(pdf.string()))
                .exit_code,
            0);
  const std::vector<std::string> sizes = {"595 x 842", "842 x 595", "612 x 792"};
  ASSERT_EQ(page_sizes(pdf), sizes);

  const auto soffice = find_soffice(std::nullopt);
  ASSERT_TRUE(soffice) << "LibreOffice is not installed (./dev installs it)";
  for (const char* format : {"docx", "odt", "rtf"}) {
    auto status = invoke(pdf, {{"op", "toOffice"}, {"format", format}});
    ASSERT_EQ(status["state"], "done") << status.dump();
    const fs::path out = out_ / (std::string("mixed.") + format);
    const std::string body = std::string(format) == "docx" ? zip_entry(out, "word/document.xml")
                             : std::string(format) == "odt" ? zip_entry(out, "content.xml")
                                                            : test::read_file(out);
    EXPECT_NE(body.find("archive words here"), std::string::npos) << format;
    if (std::string(format) == "odt") continue;

    // The document itself says where each page starts: a section per page.
    if (std::string(format) == "docx") {
      size_t sections = 0;
      for (size_t at = body.find("<w:sectPr"); at != std::string::npos; at = body.find("<w:sectPr", at + 1)) ++sections;
      EXPECT_EQ(sections, 3u) << body;
    } else {
      static const std::regex section_end(R"(\\sect(?![a-z]))");
      EXPECT_EQ(std::distance(std::sregex_iterator(body.begin(), body.end(), section_end), std::sregex_iterator()), 2)
          << body;
    }
    // And LibreOffice shows it so: each page of its size, with its words in
    // order, the picture on the third.
    auto work = make_work_dir();
    ASSERT_TRUE(work.ok());
    const fs::path back = dir_ / (std::string("back-") + format + ".pdf");
    ASSERT_TRUE(libreoffice_convert(*soffice, out, back, work->path()).ok()) << format;
    EXPECT_EQ(page_sizes(back), sizes) << format;
    for (int page = 1; page <= 3; ++page) {
      const auto want = page_words(pdf, page);
      ASSERT_GE(want.size(), 10u);
      EXPECT_GE(words_in_order(want, page_words(back, page)) * 100, want.size() * 95)
          << format << " page " << page << ": " << test::run_shell("pdftotext " + back.string() + " -").out;
    }
    EXPECT_EQ(test::run_shell("pdfimages -list " + test::shell_quote(back.string()) + " | tail -n +3 | awk '{print $1}'")
                  .out,
              "3\n")
        << format;
  }
  // No profile or work folder stays anywhere: the profile lived in the work folder.
  EXPECT_EQ(test::work_dirs_in(tmp_), 0);
  EXPECT_FALSE(fs::exists(dir_ / "data" / "com.zurozovad.pdf" / "libreoffice-profile"));
}

}  // namespace
}  // namespace velk
