// The text of real pages as shown: turned pages read forwards.
#include <gtest/gtest.h>

#include "engines/pdf/page/page_text.h"
#include "engines/pdf/pdfium_fixtures.h"

namespace velk {
namespace {

// A page that /Rotate turns round, its text drawn upside down to match: by
// a negative font size, or by a text matrix turned half round. Shown, the
// lines read forwards, top to bottom.
TEST(PageTexts, ATurnedPageReadsForwards) {
  ::setenv("VELK_BIN_DIR", VELK_BUILD_DIR, 1);
  test::TempDir dir;
  const std::vector<std::pair<std::string, std::string>> cases{
      {"negative size", "BT /F1 -12 Tf 1 0 0 1 500 100 Tm (Payment terms agreed) Tj "
                        "1 0 0 1 500 120 Tm (on 12 March 2024.) Tj ET"},
      {"turned matrix", "BT /F1 12 Tf -1 0 0 -1 500 100 Tm (Payment terms agreed) Tj "
                        "-1 0 0 -1 500 120 Tm (on 12 March 2024.) Tj ET"},
  };
  for (const auto& [name, content] : cases) {
    const auto pdf = test::objects_pdf(
        dir, "turned",
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Rotate 180 /Resources << /Font << /F1 5 0 R >> >> "
         "/Contents 4 0 R >>",
         test::stream_object("", content), "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"});
    const auto texts = page_texts(pdf);
    ASSERT_TRUE(texts) << texts.error().text();
    ASSERT_EQ(texts->size(), 1u);
    EXPECT_EQ((*texts)[0], "Payment terms agreed\non 12 March 2024.") << name;
  }
  ::unsetenv("VELK_BIN_DIR");
}

}  // namespace
}  // namespace velk
