// Every PDFium operation over the real-world corpus: each file gives a result
// or a plain error, never a crash, and leaves no temporary file behind.
#include <gtest/gtest.h>

#include "engines/pdf/edit/form_fields.h"
#include "engines/pdf/edit/image_downsample.h"
#include "engines/pdf/edit/page_crop.h"
#include "engines/pdf/page/page_render.h"
#include "engines/pdf/page/page_text.h"
#include "engines/pdf/page/page_thumbnails.h"
#include "pdfium_fixtures.h"

namespace velk::test {
namespace fs = std::filesystem;

namespace {
// A failure must be one of the program's plain sentences.
template <class R>
void expect_plain(const R& r, const std::string& what, const fs::path& file) {
  if (r.ok()) return;
  const std::string text = r.error().text();
  const bool plain = text.rfind("Unsupported or damaged file: ", 0) == 0 || text.rfind("crop failed: ", 0) == 0 ||
                     text.rfind("PDF image resize failed: ", 0) == 0 || text.rfind("could not save the PDF: ", 0) == 0 ||
                     text.rfind("PDFium could not", 0) == 0;
  EXPECT_TRUE(plain) << what << " " << file.filename() << ": " << text;
}
}  // namespace

TEST(PdfiumCorpus, EveryOperationAnswersOrFailsPlainly) {
  VELK_SKIP_WITHOUT_PDF_CORPUS();
  const std::vector<fs::path> files = corpus_pdfs();
  ASSERT_GE(files.size(), 40u);
  std::vector<std::string> refused;
  for (const auto& f : files) {
    SCOPED_TRACE(f.filename().string());
    TempDir out;
    auto thumbs = pdf_thumbnails_task(f, 40);
    expect_plain(thumbs, "thumbnails", f);
    if (!thumbs) refused.push_back(f.filename().string());
    expect_plain(read_form_fields_task(f), "form fields", f);
    expect_plain(page_texts(f), "texts", f);
    expect_plain(collect_page_chars_task(f), "chars", f);
    expect_plain(pdf_has_text_task(f), "has text", f);
    expect_plain(crop_pages_task(f, out / "crop.pdf", {5, 5, 5, 5}), "crop", f);
    expect_plain(downsample_images_task(f, out / "small.pdf", 72), "downsample", f);
    auto images = pages_to_images_task(f, out.path(), 36, PageImageFormat::Jpg, {}, {});
    expect_plain(images, "toImages", f);
    if (thumbs && images) EXPECT_EQ(images->size(), thumbs->size());
    EXPECT_TRUE(part_files(out.path()).empty());
  }
  // Only the protected files and those PDFium cannot make sense of fail.
  EXPECT_EQ(refused, (std::vector<std::string>{"20-pages.pdf", "bad1.pdf", "bad7.pdf", "deep-pages.pdf",
                                               "enc-R2,V1,U=view,O=master.pdf", "enc-R3,V2,U=view,O=master.pdf",
                                               "enc-XI-R6,V5,U=view,O=master.pdf", "fuzz-16214.pdf",
                                               "issue-146.pdf"}));
}

}  // namespace velk::test
