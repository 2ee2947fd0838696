// Redaction: pages with a hit become pictures with the hits painted black,
// the others are copied as they are.
#include <gtest/gtest.h>

#include "engines/pdf/edit/page_redact.h"
#include "engines/pdf/pdf_driver.h"
#include "engines/pdf/qpdf_fixtures.h"
#include "engines/pdf/pdfium_fixtures.h"

namespace velk::test {
namespace fs = std::filesystem;

namespace {

const std::string kNoHit =
    "Unsupported or damaged file: none of those words were found in this PDF (a scanned PDF has no text: make it "
    "searchable first)";

bool dark(const std::array<int, 3>& rgb) { return rgb[0] < 60 && rgb[1] < 60 && rgb[2] < 60; }

// Every box of `word` on page `page` of `input` is black on the same page of
// `output`, along its length up to the fraction `up_to` (a term found inside
// a longer word covers only its own letters).
void expect_blacked_out(const TempDir& dir, const fs::path& input, const fs::path& output, int page,
                        const std::string& word, size_t expected, double up_to = 0.9) {
  const auto pixels = render_with_poppler(dir, output, page, 72);
  size_t seen = 0;
  for (const auto& w : word_boxes(input, page)) {
    if (w.text.find(word) == std::string::npos) continue;
    ++seen;
    // Along the word's length (across or down the shown page), through its middle.
    const bool across = w.x_max - w.x_min >= w.y_max - w.y_min;
    for (double f : {0.1, up_to / 2, up_to}) {
      const double x = across ? w.x_min + (w.x_max - w.x_min) * f : (w.x_min + w.x_max) / 2;
      const double y = across ? (w.y_min + w.y_max) / 2 : w.y_min + (w.y_max - w.y_min) * f;
      EXPECT_TRUE(dark(pixels.at_point(x, y, 72))) << output.filename() << " page " << page << " at " << x << "," << y;
    }
  }
  EXPECT_EQ(seen, expected) << input.filename();
}

// One page with a text field holding "abc potato" and a note whose contents
// name it too; the page's own text does not.
fs::path form_value_pdf(const TempDir& dir) {
  return objects_pdf(
      dir, "form value",
      {"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] /DA (/Helv 12 Tf 0 g) /DR << /Font << /Helv 7 0 R "
       ">> >> >> >>",
       "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R 6 0 R] /Contents 5 0 R /Resources << "
       "/Font << /F1 7 0 R >> >> >>",
       "<< /Type /Annot /Subtype /Widget /FT /Tx /T (crop) /V (abc potato) /DA (/Helv 12 Tf 0 g) /Rect [50 700 250 "
       "720] /P 3 0 R >>",
       stream_object("", "BT /F1 24 Tf 72 500 Td (Harvest list) Tj ET"),
       "<< /Type /Annot /Subtype /Text /Rect [300 300 320 320] /Contents (remember the Potato) >>",
       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"});
}

}  // namespace

TEST(PdfiumRedact, HitPagesBecomePicturesOthersStayText) {
  TempDir dir, out;
  const auto in = ps_pdf(dir, "letter", 3, 612, 792,
                         "72 700 moveto (Page ) show n 3 string cvs show "
                         "n 2 eq { 72 600 moveto (The SECRET word, secretary) show } if");
  // Both spellings find both places, inside words too: each match counts.
  auto hits = redact_pages_task(in, dir / "direct.pdf", {"SECRET", " secret ", "  "});
  ASSERT_TRUE(hits) << hits.error().text();
  EXPECT_EQ(hits->hits, 4u);

  auto job = run_pdf_operation({in}, out.path(), pdfop::Redact{{" secret "}}, {}, {});
  ASSERT_TRUE(job) << job.error().text();
  ASSERT_EQ(*job, (JobOutputs{out / "letter (redacted).pdf"}));
  const fs::path red = (*job)[0];
  EXPECT_EQ(page_count(red), 3);
  EXPECT_EQ(trimmed(pdf_text(red, 1)), "Page 1");
  EXPECT_EQ(trimmed(pdf_text(red, 2)), "");
  EXPECT_EQ(trimmed(pdf_text(red, 3)), "Page 3");
  EXPECT_EQ(pdf_images(red), std::vector<std::string>{"1700 2200 rgb"});
  expect_blacked_out(dir, in, red, 2, "SECRET", 1);
  expect_blacked_out(dir, in, red, 2, "secretary", 1, 0.5);
  // What is not a hit is not painted.
  const auto pixels = render_with_poppler(dir, red, 2, 72);
  EXPECT_FALSE(dark(pixels.at_point(300, 300, 72)));

  auto none = run_pdf_operation({in}, out.path(), pdfop::Redact{{"absent"}}, {}, {});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text(), kNoHit);
  auto locked = run_pdf_operation({locked_pdf(dir, in, 256)}, out.path(), pdfop::Redact{{"secret"}}, {}, {});
  ASSERT_FALSE(locked);
  EXPECT_EQ(locked.error().text(), "Unsupported or damaged file: this PDF is password-protected; unlock it first");
  EXPECT_EQ(list_dir(out.path()), std::vector<std::string>{"letter (redacted).pdf"});
}

TEST(PdfiumRedact, TurnedPagesAndOffsetBoxesArePaintedWhereTheWordIs) {
  TempDir dir;
  const auto in = ps_pdf(dir, "plain", 2, 612, 792, "72 700 moveto (Page ) show n 3 string cvs show ( SECRET) show");
  for (int degrees : {90, 180, 270}) {
    const auto turned = rotated_copy(dir, in, degrees);
    const auto out = dir / ("turned " + std::to_string(degrees) + ".pdf");
    auto hits = redact_pages_task(turned, out, {"secret"});
    ASSERT_TRUE(hits) << hits.error().text();
    expect_blacked_out(dir, turned, out, 1, "SECRET", 1);
    expect_blacked_out(dir, turned, out, 2, "SECRET", 1);
    EXPECT_EQ(trimmed(pdf_text(out)), "");
  }
  const auto offset = offset_box_pdf(dir, "offset", "SECRET");
  auto hits = redact_pages_task(offset, dir / "offset out.pdf", {"secret"});
  ASSERT_TRUE(hits) << hits.error().text();
  EXPECT_EQ(hits->hits, 2u);
  expect_blacked_out(dir, offset, dir / "offset out.pdf", 1, "SECRET", 2);
}

TEST(PdfiumRedact, TermsInFormValuesAndNotesAreFoundAndRemoved) {
  TempDir dir;
  const auto in = form_value_pdf(dir);
  const auto out = dir / "out.pdf";
  auto hits = redact_pages_task(in, out, {"POTATO"});
  ASSERT_TRUE(hits) << hits.error().text();
  EXPECT_EQ(hits->hits, 2u);
  EXPECT_EQ(pdf_text(out).find("otato"), std::string::npos);
  EXPECT_EQ(read_file(out).find("otato"), std::string::npos);
  // The field's area is black.
  const auto pixels = render_with_poppler(dir, out, 1, 72);
  EXPECT_TRUE(dark(pixels.at_point(150, 792 - 710, 72)));

  const auto corpus = pdf_corpus_dir();
  if (!corpus || !fs::exists(*corpus / "form-filled-by-acrobat.pdf")) return;
  const auto filled = dir / "filled.pdf";
  auto r = redact_pages_task(*corpus / "form-filled-by-acrobat.pdf", filled, {"potato"});
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(pdf_text(filled).find("potato"), std::string::npos);
  EXPECT_EQ(read_file(filled).find("potato"), std::string::npos);
}

// Words as a reader reads them, found whatever way they are drawn: broken
// at a line's end (by a hyphen, kept or dropped, or between letters of
// Chinese or Japanese, full-width ones among them), or of characters beyond
// U+FFFF (through the font's /ToUnicode map). Both lines' parts are painted.
TEST(PdfiumRedact, HyphenatedWordsAndLettersBeyondTheBasicPlaneAreFound) {
  TempDir dir;
  const std::string cmap =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Velk def 1 begincodespacerange <00> <FF> "
      "endcodespacerange 11 beginbfchar <41> <D840DC00> <42> <D835DC00> <20> <0020> <43> <5C71> <44> <7530> <45> <592A> "
      "<46> <90CE> <47> <FF21> <48> <FF22> <49> <FF23> <4A> <FF24> endbfchar endcmap CMapName currentdict "
      "/CMap defineresource pop end end";
  struct Case {
    std::string name, content, term;
    std::vector<std::string> pieces;  // as poppler reads them
  };
  const std::string lines = "BT /F1 14 Tf 16 TL 72 600 Td ";
  const std::vector<Case> cases = {
      {"hyphenated", lines + "(This file is confi-) Tj T* (dential and kept apart.) Tj ET", "Confidential",
       {"confi-", "dential"}},
      {"hyphen kept", lines + "(Signed by Mr Smith-) Tj T* (Johnson today.) Tj ET", "Smith-Johnson",
       {"Smith-", "Johnson"}},
      {"hyphen of the word", lines + "(Ask the co-) Tj T* (operative branch.) Tj ET", "co-operative",
       {"co-", "operative"}},
      {"ideographs", "BT /F2 24 Tf 30 TL 72 600 Td (CD) Tj T* (EF) Tj ET", "山田太郎", {}},
      {"full width", "BT /F2 24 Tf 30 TL 72 600 Td (GH) Tj T* (IJ) Tj ET", "ＡＢＣＤ", {}},
      {"beyond the basic plane", "BT /F2 24 Tf 72 600 Td (AB) Tj ET", "\U00020000\U0001D400", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto in = objects_pdf(
        dir, c.name,
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 7 0 R >> >> /Contents 5 0 R >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 7 0 R /F2 8 0 R >> >> /Contents 6 0 R >>",
         stream_object("", "BT /F1 18 Tf 72 700 Td (Page one) Tj ET"), stream_object("", c.content),
         "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
         "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode 9 0 R >>", stream_object("", cmap)});
    const auto out = dir / (c.name + " out.pdf");
    auto hits = redact_pages_task(in, out, {c.term});
    ASSERT_TRUE(hits) << hits.error().text();
    EXPECT_EQ(hits->hits, 1u);
    EXPECT_EQ(trimmed(pdf_text(out, 1)), "Page one");
    EXPECT_EQ(trimmed(pdf_text(out, 2)), "");
    for (const auto& piece : c.pieces) expect_blacked_out(dir, in, out, 2, piece, 1);
    // Both lines' letters, however poppler reads them.
    if (c.pieces.empty() && c.content.find("T*") != std::string::npos) {
      const auto pixels = render_with_poppler(dir, out, 2, 72);
      for (double y : {792 - 600 - 8.0, 792 - 570 - 8.0}) EXPECT_TRUE(dark(pixels.at_point(85, y, 72))) << y;
    }
  }
}

// A scan's text layer: words drawn without ink over a picture that shows
// them. A phrase the content draws in order but whose first word begins
// right of the rest of its line (as on a page scanned askew) is found and
// painted where it shows; a word only the drawn text holds (a reader reads
// the place as something else) cannot be painted, so the job fails and
// saves nothing rather than leave it on the picture.
TEST(PdfiumRedact, AWordOfAScansTextLayerIsPaintedWhereItShowsOrTheJobFails) {
  TempDir dir;
  const auto scan = [&](const std::string& name, const std::string& text) {
    return objects_pdf(
        dir, name,
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>",
         stream_object("", "0.5 g 60 560 400 60 re f 0 g BT /F1 18 Tf 3 Tr " + text + " ET"),
         "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"});
  };
  const auto in = scan("askew", "1 0 0 1 320 601 Tm (call) Tj 1 0 0 1 372 600 Tm (01) Tj "
                                "1 0 0 1 72 580 Tm (42 68 53 00 today) Tj");
  const auto out = dir / "askew out.pdf";
  auto hits = redact_pages_task(in, out, {"01 42 68 53 00"});
  ASSERT_TRUE(hits) << hits.error().text();
  EXPECT_EQ(trimmed(pdf_text(out)), "");
  const auto pixels = render_with_poppler(dir, out, 1, 72);
  for (double x : {376.0, 80.0, 150.0}) EXPECT_TRUE(dark(pixels.at_point(x, 792 - (x > 300 ? 600 : 580) - 6, 72))) << x;
  EXPECT_FALSE(dark(pixels.at_point(200, 792 - 580 - 6, 72)));

  const auto hidden = scan("read otherwise", "72 600 Td /Span << /ActualText (public) >> BDC (confidential) Tj EMC");
  const auto none = dir / "read otherwise out.pdf";
  auto refused = redact_pages_task(hidden, none, {"confidential"});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(),
            "redaction failed: a word in the hidden text of page 1 could not be found where the page shows it, so it "
            "would stay visible; nothing was saved");
  EXPECT_FALSE(fs::exists(none));
}

}  // namespace velk::test
