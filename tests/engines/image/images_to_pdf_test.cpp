// The images-to-PDF writer's exact layout.
#include <gtest/gtest.h>

#include <regex>

#include "engines/picture/images_to_pdf.h"
#include "support/test_support.h"

namespace velk::test {

TEST(ImagesToPdf, OnePageLayout) {
  // Pixels are scaled by 0.75, so 800 x 600 gives a 600 x 450 page. The content stream "q 600.00 0
  // 0 450.00 0 0 cm /Im0 Do Q" is 36 bytes, which matches its /Length.
  const std::string pdf = images_to_pdf({{"JPEGBYTES", 800, 600}});
  // The header is 9 bytes of version line plus 6 bytes of comment line, so object 1 starts at byte
  // 15.
  EXPECT_EQ(pdf.substr(0, 15), "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
  EXPECT_EQ(pdf.find("1 0 obj\n"), 15u);
  EXPECT_NE(pdf.find("/MediaBox [0 0 600.00 450.00]"), std::string::npos);
  EXPECT_NE(pdf.find("<< /Length 36 >>\nstream\nq 600.00 0 0 450.00 0 0 cm /Im0 Do Q\nendstream"), std::string::npos);
  EXPECT_NE(pdf.find("/Length 9 >>\nstream\nJPEGBYTES\nendstream"), std::string::npos);
  EXPECT_NE(pdf.find("xref\n0 6\n0000000000 65535 f \n"), std::string::npos);
  // Every xref offset points at its object's number line; startxref at "xref".
  std::smatch m;
  ASSERT_TRUE(std::regex_search(pdf, m, std::regex("startxref\n(\\d+)\n%%EOF\n$")));
  const size_t xref = std::stoul(m[1]);
  EXPECT_EQ(pdf.substr(xref, 4), "xref");
  // Each 20-byte xref entry must give the byte offset of its object's "k 0 obj" line.
  for (int k = 1; k <= 5; ++k) {
    const size_t off = std::stoul(pdf.substr(xref + 11 + 20 * k, 10));
    EXPECT_EQ(pdf.substr(off, std::to_string(k).size() + 7), std::to_string(k) + " 0 obj\n");
  }
}

TEST(ImagesToPdf, PagesKidsAndEmptyFile) {
  // Each page uses three objects after the catalog (1) and page tree (2), so the pages are 3, 6
  // and 9 and /Size is 12. A width of 1001 becomes 750.75.
  const std::string three = images_to_pdf({{"a", 1001, 3}, {"b", 2, 2}, {"c", 4, 4}});
  EXPECT_NE(three.find("/Kids [3 0 R 6 0 R 9 0 R] /Count 3"), std::string::npos);
  EXPECT_NE(three.find("/MediaBox [0 0 750.75 2.25]"), std::string::npos);
  EXPECT_NE(three.find("<< /Size 12 /Root 1 0 R >>"), std::string::npos);
  EXPECT_LT(three.find("stream\na\n"), three.find("stream\nb\n"));
  // With no images, only object 0, the catalog and the page tree remain, which gives "0 3".
  const std::string empty = images_to_pdf({});
  EXPECT_NE(empty.find("/Kids [] /Count 0"), std::string::npos);
  EXPECT_NE(empty.find("xref\n0 3\n"), std::string::npos);
}

}  // namespace velk::test
