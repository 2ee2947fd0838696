// The comparison report: line splitting, the walk along the common lines,
// folding of unchanged lines, escaping, and the job on real PDFs.
#include <gtest/gtest.h>

#include "engines/pdf/page/compare_report.h"
#include "engines/pdf/page/page_text.h"
#include "engines/pdf/pdf_driver.h"
#include "engines/pdf/pdfium_fixtures.h"

namespace velk::test {
namespace fs = std::filesystem;

namespace {
// Returns the report from its "<body>" tag on, or an empty string if there is none, so searches
// skip the title, where the names also appear.
std::string body_of(const std::string& report) {
  const auto start = report.find("<body>");
  return start == std::string::npos ? "" : report.substr(start);
}
// Counts every match, overlapping ones too, because each new search starts one past the last
// match: "aa" is found twice in "aaa".
size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}
// The sentence a report gives when no page differs. The tests below look for it both inside and
// outside its paragraph.
constexpr const char* kSame = "The text of the two files is the same.";
}  // namespace

TEST(CompareReport, SplitsTrimsAndEscapes) {
  // Spaces, tabs, carriage returns and no-break spaces are trimmed from both ends of a line. Lines
  // left empty are dropped, so input of only blanks gives no lines.
  EXPECT_EQ(split_lines("  a \r\n\r\n\tb\u00a0\nc"), (std::vector<std::string_view>{"a", "b", "c"}));
  EXPECT_TRUE(split_lines(" \n\r\n").empty());
  EXPECT_EQ(html_escape("<a href=\"x\">&amp;</a>"), "&lt;a href=&quot;x&quot;&gt;&amp;amp;&lt;/a&gt;");
}

TEST(CompareReport, WalkTakesRemovedFirstOnTies) {
  using K = DiffKind;
  // Either order keeps one common line. On the tie the walk takes the removal first: x is removed,
  // y is kept, and x is then added after it.
  EXPECT_EQ(diff_lines({"x", "y"}, {"y", "x"}),
            (std::vector<DiffLine>{{K::Removed, "x"}, {K::Same, "y"}, {K::Added, "x"}}));
  EXPECT_EQ(diff_lines({"a", "b"}, {}), (std::vector<DiffLine>{{K::Removed, "a"}, {K::Removed, "b"}}));
  EXPECT_EQ(diff_lines({"a"}, {"b"}), (std::vector<DiffLine>{{K::Removed, "a"}, {K::Added, "b"}}));
  // Lines after the 3000th take no part.
  std::vector<std::string> many(3001, "same");
  std::vector<std::string_view> a(many.begin(), many.end()), b = a;
  b.back() = "changed";
  // Of 3001 lines, only the first 3000 are walked. They are all the same, so the changed 3001st
  // line never shows.
  EXPECT_EQ(diff_lines(a, b).size(), 3000u);
  std::string page_a, page_b;
  for (size_t i = 0; i < 3000; ++i) page_a += "line " + std::to_string(i) + "\n";
  page_b = page_a + "extra\n";
  // The second page's extra line is its 3001st, so the two pages still count as the same text.
  EXPECT_NE(build_compare_report("a", "b", {page_a}, {page_b}).find(kSame), std::string::npos);
}

TEST(CompareReport, SameTextGivesNoSection) {
  for (const auto& [a, b] : std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>>{
           {{"one\ntwo"}, {"  one\r\n\r\ntwo  "}},
           {{}, {}},
       }) {
    const std::string report = build_compare_report("old", "new", a, b);
    EXPECT_NE(report.find(std::string("<p>") + kSame + "</p>"), std::string::npos);
    EXPECT_EQ(report.find("<section>"), std::string::npos);
    EXPECT_NE(report.find("<h1>old \u2192 new</h1>"), std::string::npos);
    EXPECT_NE(report.find("<span class=\"del\">\u2212 only in old</span><span class=\"add\">+ only in new</span>"),
              std::string::npos);
    EXPECT_NE(report.find("Compares the text only (not pictures or layout)."), std::string::npos);
    // The report is built as one line, with no newline anywhere.
    EXPECT_EQ(report.find('\n'), std::string::npos);
  }
}

TEST(CompareReport, SectionsFoldUnchangedLinesAndNoteMissingPages) {
  std::string ten;
  for (int i = 1; i <= 10; ++i) ten += "same " + std::to_string(i) + "\n";
  const std::string report =
      build_compare_report("a", "b", {ten + "old", "x\ny", "only first\n<&\">", ""}, {ten + "new", "y\nx"});
  const std::string body = body_of(report);
  // Pages 1 to 3 differ. Added: 1 + 1 + 0 = 2. Removed: 1 + 1 + 2 = 4.
  EXPECT_NE(body.find("<p>3 page(s) differ: 2 line(s) added, 4 line(s) removed.</p>"), std::string::npos) << body;
  // Page 1: one fold marker, then the ninth and tenth lines, then the change.
  EXPECT_NE(body.find("<section><h2>Page 1 <small>+1 \u22121</small></h2><div class=\"diff\"><p class=\"fold\">\u2026</p>"
                      "<p>same 9</p><p>same 10</p><p class=\"del\">\u2212 old</p><p class=\"add\">+ new</p></div></section>"),
            std::string::npos)
      << body;
  EXPECT_NE(body.find("<h2>Page 2 <small>+1 \u22121</small></h2><div class=\"diff\"><p class=\"del\">\u2212 x</p><p>y</p>"
                      "<p class=\"add\">+ x</p>"),
            std::string::npos);
  EXPECT_NE(body.find("<h2>Page 3 (only in the first file) <small>+0 \u22122</small></h2>"), std::string::npos);
  EXPECT_NE(body.find("<p class=\"del\">\u2212 &lt;&amp;&quot;&gt;</p>"), std::string::npos);
  EXPECT_EQ(body.find("Page 4"), std::string::npos);  // an empty page adds nothing
  // Only page 1 has a long unchanged run: its first eight lines fold into one marker. Pages 2 and
  // 3 have nothing to fold.
  EXPECT_EQ(count_of(body, "class=\"fold\""), 1u);

  // A page only in the second file counts all of its lines as added.
  const std::string second_only = build_compare_report("a", "b", {}, {"new page"});
  EXPECT_NE(second_only.find("<h2>Page 1 (only in the second file) <small>+1 \u22120</small></h2>"), std::string::npos);
}

TEST(CompareReport, NamesAreEscapedEverywhere) {
  // Both names are escaped in the title, in the heading and in the legend's two spans.
  const std::string report = build_compare_report("R&D", "Q<1>", {"a"}, {"b"});
  EXPECT_NE(report.find("<title>Comparison: R&amp;D vs Q&lt;1&gt;</title>"), std::string::npos);
  EXPECT_NE(report.find("<h1>R&amp;D \u2192 Q&lt;1&gt;</h1>"), std::string::npos);
  EXPECT_NE(report.find("only in R&amp;D</span>"), std::string::npos);
  EXPECT_NE(report.find("only in Q&lt;1&gt;</span>"), std::string::npos);
}

TEST(CompareJob, ComparesTwoPdfsAndPublishesUnderAFreeName) {
  TempDir dir, out;
  // Each page prints "Page" with its number, then one more line. That last line is the only one
  // that differs between the two files.
  const std::string page = "72 700 moveto (Page ) show n 3 string cvs show 72 650 moveto ";
  const auto old_pdf = ps_pdf(dir, "report-old", 2, 612, 792, page + "(was here) show");
  const auto new_pdf = ps_pdf(dir, "report-new", 2, 612, 792, page + "(is here now) show");
  auto first = run_pdf_operation({old_pdf, new_pdf}, out.path(), pdfop::Compare{}, {}, {});
  ASSERT_TRUE(first) << first.error().text();
  EXPECT_EQ(*first, (JobOutputs{out / "report-old vs report-new (comparison).html"}));
  // Each of the two pages removes one line and adds one, which gives the counts here.
  EXPECT_NE(read_file((*first)[0]).find("2 page(s) differ: 2 line(s) added, 2 line(s) removed."), std::string::npos);
  auto again = run_pdf_operation({old_pdf, new_pdf}, out.path(), pdfop::Compare{}, {}, {});
  ASSERT_TRUE(again);
  // The first report's name is taken, so the second run is published with " (1)" before the
  // extension.
  EXPECT_EQ(*again, (JobOutputs{out / "report-old vs report-new (comparison) (1).html"}));

  // A file compared with itself gives the same-text sentence.
  auto same = run_pdf_operation({old_pdf, old_pdf}, out.path(), pdfop::Compare{}, {}, {});
  ASSERT_TRUE(same);
  EXPECT_NE(read_file((*same)[0]).find(kSame), std::string::npos);

  auto one = run_pdf_operation({old_pdf}, out.path(), pdfop::Compare{}, {}, {});
  ASSERT_FALSE(one);
  // A single input is refused as invalid options, and no report is written.
  EXPECT_EQ(one.error().text(), "Invalid options: choose exactly two PDFs to compare");
  write_file(dir / "junk.pdf", "not a pdf");
  auto junk = run_pdf_operation({old_pdf, dir / "junk.pdf"}, out.path(), pdfop::Compare{}, {}, {});
  ASSERT_FALSE(junk);
  // rfind from position 0 tests that the message starts with this text.
  EXPECT_EQ(junk.error().text().rfind("Unsupported or damaged file: junk.pdf: could not open the PDF", 0), 0u)
      << junk.error().text();
  // Only the three successful runs left files. The failed runs left nothing behind, and part_files
  // finds nothing.
  EXPECT_EQ(list_dir(out.path()).size(), 3u);
  EXPECT_TRUE(part_files(out.path()).empty());
}

// Turned pages and boxes that do not start at 0,0 are read whole, so they
// compare equal to themselves unturned.
TEST(CompareJob, TurnedAndOffsetPagesReadWhole) {
  TempDir dir;
  const auto three = ps_pdf(dir, "three", 3, 612, 792, "72 700 moveto (Page ) show n 3 string cvs show ( of 3) show");
  // A copy turned 90 degrees still gives three pages, each read as one forward line.
  auto turned = page_texts(rotated_copy(dir, three, 90));
  ASSERT_TRUE(turned) << turned.error().text();
  ASSERT_EQ(turned->size(), 3u);
  EXPECT_EQ(split_lines((*turned)[1]), (std::vector<std::string_view>{"Page 2 of 3"}));
  auto offset = page_texts(offset_box_pdf(dir, "offset", "Hello"));
  ASSERT_TRUE(offset) << offset.error().text();
  ASSERT_EQ(offset->size(), 1u);
  // The page whose box does not start at 0,0 yields both of its lines; neither is lost.
  EXPECT_EQ(split_lines((*offset)[0]), (std::vector<std::string_view>{"Hello", "Hello"}));
}

}  // namespace velk::test
