/*
 * Checks how a split mode becomes page ranges on a known page count, and the argument lists built
 * for qpdf. Each range case reduces to one string: the range labels joined by spaces, or the error
 * text when parsing fails. This lets a whole table of inputs be compared against expected text.
 */
#include "engines/pdf/options/page_ranges.h"

#include <gtest/gtest.h>

#include "engines/pdf/qpdf/qpdf_runner.h"

namespace velk {
namespace {

// A successful result is joined with single spaces and no space at the front, so ranges 1-3, 5 and
// 10 read "1-3 5 10". A failure returns its error text, prefix included.
std::string ranges_text(const SplitMode& mode, uint32_t pages) {
  auto r = parse_page_ranges(mode, pages);
  if (!r) return r.error().text();
  std::string s;
  for (const auto& range : *r) s += (s.empty() ? "" : " ") + range_label(range);
  return s;
}

// On ten pages, "z" or "Z" stands for the last page, and a bare "-" covers all ten. An open end is
// filled with 1 or 10, so "8-" gives 8-10. Repeated pages are kept and empty items between commas
// are dropped. A reversed range such as "3-2" is reported as outside the pages. A value past the
// u32 range, 4294967296, is reported as not a page number.
TEST(PageRanges, TypedRangesOnTenPages) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {" 1-3, 5 ,z", "1-3 5 10"},
      {"-", "1-10"},
      {"8-", "8-10"},
      {"-3", "1-3"},
      {"+2-Z", "2-10"},
      {"3,3,1-2,,", "3 3 1-2"},
      {"3-2", "Invalid options: \"3-2\" is outside pages 1-10"},
      {"0", "Invalid options: \"0\" is outside pages 1-10"},
      {"11", "Invalid options: \"11\" is outside pages 1-10"},
      {"a-3", "Invalid options: \"a\" is not a page number"},
      {"1-2-3", "Invalid options: \"2-3\" is not a page number"},
      {"+", "Invalid options: \"+\" is not a page number"},
      {"4294967296", "Invalid options: \"4294967296\" is not a page number"},
      {" , , ", "Invalid options: enter page ranges"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(ranges_text(SplitRanges{text}, 10), expected) << text;
}

TEST(PageRanges, EveryAndEveryN) {
  EXPECT_EQ(ranges_text(SplitEveryN{4}, 10), "1-4 5-8 9-10");
  // Groups of three on ten pages leave page 10 alone as the last range. A group larger than the
  // document, four on three pages, gives one range of all pages.
  EXPECT_EQ(ranges_text(SplitEveryN{3}, 10), "1-3 4-6 7-9 10");
  EXPECT_EQ(ranges_text(SplitEveryN{4}, 3), "1-3");
  EXPECT_EQ(ranges_text(SplitEvery{}, 1), "1");
  EXPECT_EQ(ranges_text(SplitEvery{}, 3), "1 2 3");
}

TEST(QpdfArgs, CommandLinesAndArgumentFiles) {
  using L = std::vector<std::string>;
  EXPECT_EQ(qpdf_merge_args({"a.pdf", "b.pdf"}, "o.pdf"),
            (L{"--warning-exit-0", "--no-warn", "--empty", "--pages", "a.pdf", "b.pdf", "--", "o.pdf"}));
  EXPECT_EQ(qpdf_compress_args("a.pdf", "o.pdf"), (L{"--warning-exit-0", "--no-warn", "--recompress-flate",
                                                    "--compression-level=9", "--object-streams=generate", "a.pdf",
                                                    "o.pdf"}));
  EXPECT_EQ(jpeg_quality(PdfCompressLevel::High), 80);
  EXPECT_EQ(jpeg_quality(PdfCompressLevel::Medium), 65);
  EXPECT_EQ(qpdf_repair_args("a.pdf", "o.pdf"), (L{"--warning-exit-0", "--no-warn", "a.pdf", "o.pdf"}));
  // Decryption arguments come back as one string with each argument on its own line and a newline
  // after the last. This is why "p w" keeps its space inside a single "--password=" line.
  EXPECT_EQ(qpdf_decrypt_args("A", "p w", "B"), "--warning-exit-0\n--no-warn\n--password=p w\n--decrypt\nA\nB\n");
}

}  // namespace
}  // namespace velk
