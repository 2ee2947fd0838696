// Stamping: page numbers, header and footer, watermark and signature, on
// plain, turned and offset pages.
#include <gtest/gtest.h>

#include "engines/pdf/edit/page_stamp.h"
#include "engines/pdf/page/page_text.h"
#include "engines/pdf/pdf_driver.h"
#include "engines/pdf/qpdf_fixtures.h"
#include "engines/picture/image_encode.h"
#include "engines/pdf/pdfium_fixtures.h"

namespace velk::test {
namespace fs = std::filesystem;

namespace {

// System font directory handed to FontconfigScope in the test of texts beyond Latin-1, where
// pdffonts is expected to report FreeSerif.
const fs::path kFreeFont = "/usr/share/fonts/truetype/freefont";

// Runs a stamp job the way a request does: the JSON spec goes through parse_pdf_options first, so
// a rejected spec returns its error before the input is touched. Otherwise the single input goes
// to run_pdf_operation, which writes into the directory `out`.
Result<JobOutputs> stamp(const fs::path& in, const fs::path& out, const velk::Json& spec) {
  auto options = parse_pdf_options({{"op", "stamp"}, {"spec", spec}});
  if (!options) return options.error();
  return run_pdf_operation({in}, out, *options, {}, {});
}

// Exact match on the whole word, first in list order; returns nullptr when none matches, so
// callers ASSERT_NE before dereferencing.
const WordBox* find_word(const std::vector<WordBox>& words, const std::string& text) {
  for (const auto& w : words)
    if (w.text == text) return &w;
  return nullptr;
}
// The answer points into `words`, which must outlive it.
const WordBox* find_word(std::vector<WordBox>&& words, const std::string& text) = delete;

// A 40 x 20 picture, opaque on its left half and clear on its right half.
fs::path half_clear_png(const TempDir& dir) {
  // Four bytes per pixel (RGBA), zero-filled; every pixel is written below.
  Picture pic{40, 20, 4, std::vector<uint8_t>(40 * 20 * 4, 0)};
  for (uint32_t y = 0; y < 20; ++y)
    for (uint32_t x = 0; x < 40; ++x) {
      // Row-major layout: pixel (x, y) starts at byte (y * 40 + x) * 4, so (25, 1) starts at byte
      // 260.
      uint8_t* p = &pic.pixels[(y * 40 + x) * 4];
      // The colour is the same everywhere and only alpha differs: 255 for columns 0 to 19, 0 for
      // columns 20 to 39. The signature test looks for an inked left half and a clear right half.
      p[0] = 20, p[1] = 40, p[2] = 160, p[3] = x < 20 ? 255 : 0;
    }
  auto png = encode_png(pic);
  // EXPECT rather than ASSERT, because gtest's fatal assertions only compile in functions
  // returning void.
  EXPECT_TRUE(png);
  write_file(dir / "sig.png", *png);
  return dir / "sig.png";
}

}  // namespace

TEST(StampRules, NumbersSizesMarginsAndOutputWords) {
  // Start number, skip-first flag, zero-based page index, page count, and the expected (number,
  // total), or nullopt where no number is shown.
  struct Case {
    uint32_t start;
    bool skip;
    int index, pages;
    std::optional<std::pair<uint64_t, uint64_t>> shown;
  };
  // Traced: with start 1 and skip on, 10 pages, index 0 shows nothing, index 1 shows 1 of 9 and
  // index 9 shows 9 of 9, so skipping takes one off the total. Without skipping, start 5 at index
  // 0 gives 5 of 14: the total is start + pages - 1 (or - 2 when skipping). For example, 3, skip,
  // 2 pages gives 3 of 3.
  for (const auto& c : std::vector<Case>{
           {1, true, 0, 10, std::nullopt},
           {1, true, 1, 10, std::pair<uint64_t, uint64_t>{1, 9}},
           {1, true, 9, 10, std::pair<uint64_t, uint64_t>{9, 9}},
           {1, false, 9, 10, std::pair<uint64_t, uint64_t>{10, 10}},
           {5, false, 0, 10, std::pair<uint64_t, uint64_t>{5, 14}},
           {3, false, 0, 1, std::pair<uint64_t, uint64_t>{3, 3}},
           {3, true, 1, 2, std::pair<uint64_t, uint64_t>{3, 3}},
       }) {
    PageNumbers n;
    n.start = c.start;
    n.skip_first = c.skip;
    const auto got = page_number_of(n, c.index, c.pages);
    // The two sides are compared for presence first, so the pair is only read when both hold one.
    ASSERT_EQ(got.has_value(), c.shown.has_value()) << c.index;
    if (got) EXPECT_EQ(std::make_pair(got->number, got->total), *c.shown) << c.start << " " << c.index;
  }
  // Every occurrence of {n} and {total} is replaced, and the other characters are kept as written.
  EXPECT_EQ(page_number_text("{n} of {total} ({n})", 3, 12), "3 of 12 (3)");
  EXPECT_EQ(page_number_text("- {n} -", 7, 9), "- 7 -");
  // All three cases equal the page's shorter side over 60: 595/60 ≈ 9.92, 480/60 = 8, 720/60 = 12.
  EXPECT_NEAR(stamp_text_size(595, 842), 595.0f / 60, 1e-4);
  EXPECT_EQ(stamp_text_size(480, 900), 8.0f);
  EXPECT_EQ(stamp_text_size(720, 720), 12.0f);
  // On A4 the margin is 28 points, the distance the footer check on turned pages also expects from
  // the left edge.
  EXPECT_EQ(stamp_margin(595, 842), 28.0f);
  EXPECT_NEAR(stamp_margin(300, 400), 18.0f, 1e-4);

  // Precedence of the word in the output name: a header alone counts as numbered, and a watermark
  // alone gives watermarked. Page numbers win over a watermark, and a signature wins over both.
  StampSpec s;
  s.header = "h";
  EXPECT_EQ(stamp_output_word(s), "numbered");
  // Reset to an empty spec so only the fields set next count.
  s = {};
  s.watermark = TextWatermark{"w", 0.2f};
  EXPECT_EQ(stamp_output_word(s), "watermarked");
  s.page_numbers = PageNumbers{};
  EXPECT_EQ(stamp_output_word(s), "numbered");
  s.signature = Signature{"x.png"};
  EXPECT_EQ(stamp_output_word(s), "signed");
}

TEST(PdfiumStamp, NumbersPagesSkippingTheFirst) {
  TempDir dir, out;
  const auto ten = ps_pdf(dir, "ten", 10, 612, 792);
  auto r = stamp(ten, out.path(), {{"pageNumbers", {{"format", "{n} of {total}"}, {"skipFirst", true}}}});
  ASSERT_TRUE(r) << r.error().text();
  ASSERT_EQ(*r, (JobOutputs{out / "ten (numbered).pdf"}));
  EXPECT_EQ(pdf_text((*r)[0], 1).find(" of "), std::string::npos);
  // Page 2 reads "1 of 9": numbering begins at the second page and the skipped first page is left
  // out of the total.
  EXPECT_NE(pdf_text((*r)[0], 2).find("1 of 9"), std::string::npos);
  EXPECT_NE(pdf_text((*r)[0], 10).find("9 of 9"), std::string::npos);
  // At the bottom centre: the number's middle on the page's middle, 28 points up.
  const auto words = word_boxes((*r)[0], 2);
  // `words` is a named local so the pointer into it stays valid; the deleted rvalue overload
  // refuses a temporary.
  const auto* one = find_word(words, "1");
  ASSERT_NE(one, nullptr);
  // Word boxes measure y down from the top of the shown page, so a y_max between 752 and 772 puts
  // the number's bottom 20 to 40 points above the bottom edge.
  EXPECT_GT(one->y_max, 792 - 40);
  EXPECT_LT(one->y_max, 792 - 20);
}

TEST(PdfiumStamp, MarksReadUprightOnTurnedAndOffsetPages) {
  TempDir dir, out;
  const auto letter = ps_pdf(dir, "letter", 2, 612, 792);
  for (int degrees : {90, 180, 270}) {
    SCOPED_TRACE(degrees);
    const auto turned = rotated_copy(dir, letter, degrees);
    auto r = stamp(turned, out.path(), {{"header", "Heading"}, {"footer", "Foot"}});
    ASSERT_TRUE(r) << r.error().text();
    // Turning by 90 or 270 swaps the shown sides of the 612 x 792 page, so centring and edges are
    // checked against 792 x 612.
    const double shown_w = degrees == 180 ? 612 : 792, shown_h = degrees == 180 ? 792 : 612;
    const auto words = word_boxes(r->front(), 1);
    const auto* head = find_word(words, "Heading");
    ASSERT_NE(head, nullptr);
    // The header's middle lies within 2 points of the shown page's centre.
    EXPECT_NEAR((head->x_min + head->x_max) / 2, shown_w / 2, 2.0);
    EXPECT_GT(head->x_max - head->x_min, 2 * (head->y_max - head->y_min));  // reads across, not down
    // The header's top lies within 40 points of the shown top edge.
    EXPECT_LT(head->y_min, 40);
    const auto* foot = find_word(words, "Foot");
    ASSERT_NE(foot, nullptr);
    // The footer starts at the 28-point margin on the left rather than being centred, and sits
    // near the shown bottom.
    EXPECT_NEAR(foot->x_min, 28, 2.0);
    EXPECT_GT(foot->y_max, shown_h - 40);
    // Removes this turn's output before the next turn writes into the same directory.
    fs::remove(r->front());
  }
  // An empty pageNumbers object takes every default. On the page offset_box_pdf makes, the number
  // must still fall within 45 points of the shown bottom.
  auto offset = stamp(offset_box_pdf(dir, "offset", "Hello"), out.path(), {{"pageNumbers", velk::Json::object()}});
  ASSERT_TRUE(offset) << offset.error().text();
  const auto offset_words = word_boxes(offset->front(), 1);
  const auto* number = find_word(offset_words, "1");
  ASSERT_NE(number, nullptr);
  EXPECT_GT(number->y_min, 792 - 45);
  EXPECT_LT(number->y_max, 792);
}

TEST(PdfiumStamp, WatermarkIsTranslucentAndNamesTheOutput) {
  TempDir dir, out;
  const auto a4 = ps_pdf(dir, "a4", 1, 595, 842);
  auto r = stamp(a4, out.path(), {{"watermark", {{"text", "CONFIDENTIAL"}}}});
  ASSERT_TRUE(r) << r.error().text();
  ASSERT_EQ(*r, (JobOutputs{out / "a4 (watermarked).pdf"}));
  // Characters come back per page; page 1's code points are joined so the word is found however
  // the watermark is drawn.
  auto chars = collect_page_chars_task(r->front());
  ASSERT_TRUE(chars) << chars.error().text();
  std::u32string letters;
  for (const auto& c : (*chars)[0]) letters += c.ch;
  EXPECT_NE(letters.find(U"CONFIDENTIAL"), std::u32string::npos);
  // 0.15 x 255 rounds to 38, which PDFium writes as this alpha.
  const auto qdf = run_shell("qpdf --qdf --object-streams=disable " + shell_quote(r->front().string()) + " -").out;
  // qpdf with --qdf and object streams off writes every object uncompressed to standard output, so
  // the graphics state's /ca entry can be found as plain text. No opacity was given, so this is
  // the default.
  EXPECT_NE(qdf.find("/ca .149"), std::string::npos);
}

TEST(PdfiumStamp, SignatureGoesOnItsPageWithItsTransparency) {
  TempDir dir, out;
  const auto three = ps_pdf(dir, "three", 3, 612, 792);
  const auto sig = half_clear_png(dir);
  // At x 0.9 and width 0.3 the picture would run past the right edge, and at y 0.95 past the
  // bottom; the check below expects it moved back inside.
  auto r = stamp(three, out.path(), {{"signature", {{"image", sig.string()}, {"x", 0.9}, {"y", 0.95}, {"width", 0.3}}}});
  ASSERT_TRUE(r) << r.error().text();
  ASSERT_EQ(*r, (JobOutputs{out / "three (signed).pdf"}));
  // Skips pdfimages' two header lines and keeps page, type, width and height. With no page given,
  // the 40 x 20 picture lands on page 3, the last of three, and its alpha becomes a soft mask of
  // the same size.
  const auto list = run_shell("pdfimages -list " + shell_quote(r->front().string()) + " | tail -n +3 | awk '{print $1, $3, $4, $5}'");
  EXPECT_EQ(list.out, "3 image 40 20\n3 smask 40 20\n");
  // Pushed left to the right edge and down to the bottom edge: its opaque
  // half covers the bottom-left of that corner.
  const auto pixels = render_with_poppler(dir, r->front(), 3, 72);
  // 0.3 of 612 is 183.6 points wide, and the 2:1 picture is 91.8 high. Samples are a quarter in
  // from its left (the opaque half) and from its right (the clear half), halfway up from the
  // page's bottom.
  const double sw = 612 * 0.3, sh = sw / 2;
  const auto inked = pixels.at_point(612 - sw + sw / 4, 792 - sh / 2, 72);
  // Near the PNG's blue (20, 40, 160): low red, high blue.
  EXPECT_LT(inked[0], 80);
  EXPECT_GT(inked[2], 120);
  const auto clear = pixels.at_point(612 - sw / 4, 792 - sh / 2, 72);
  // The clear half shows the white page, so red stays high.
  EXPECT_GT(clear[0], 200);
  // Removed, so the final emptiness check covers only the failing jobs below.
  fs::remove(r->front());

  auto beyond = stamp(three, out.path(), {{"signature", {{"image", sig.string()}, {"page", 5}, {"x", 0.1}, {"y", 0.1}}}});
  ASSERT_FALSE(beyond);
  // Page 5 of a 3-page file is refused as an option error.
  EXPECT_EQ(beyond.error().text(), "Invalid options: this PDF has only 3 pages");
  // A valid PNG signature followed by junk. Only the prefix of the error is fixed, since the rest
  // comes from the decoder.
  write_file(dir / "broken.png", "\x89PNG\r\n\x1a\nbroken");
  auto broken = stamp(three, out.path(), {{"signature", {{"image", (dir / "broken.png").string()}, {"x", 0.1}, {"y", 0.1}}}});
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().text().rfind("Unsupported or damaged file: signature image: ", 0), 0u) << broken.error().text();
  auto folder = stamp(three, out.path(), {{"signature", {{"image", dir.path().string()}, {"x", 0.1}, {"y", 0.1}}}});
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().text(), "Not a file: " + dir.path().string());
  // None of the three failing jobs leaves a file behind.
  EXPECT_TRUE(list_dir(out.path()).empty());
}

TEST(PdfiumStamp, TextsBeyondLatin1UseTheSystemFont) {
  TempDir dir, out;
  const auto one = ps_pdf(dir, "one", 1, 612, 792);
  const std::string ethiopic = "\u1230\u120b\u121d \u12d3\u1208\u121d";  // "ሰላም ዓለም"
  {
    // Inside this block, font lookup sees only kFreeFont; with an empty list, as below, no font is
    // found.
    FontconfigScope fonts({kFreeFont});
    auto r = stamp(one, out.path(), {{"header", ethiopic}, {"pageNumbers", velk::Json::object()}});
    ASSERT_TRUE(r) << r.error().text();
    // The Ethiopic header is embedded from FreeSerif as a CID TrueType font, while the page number
    // stays in Helvetica. The system font is used only for the text that needs it.
    EXPECT_NE(pdf_text(r->front()).find(ethiopic), std::string::npos);
    const auto fonts_used = run_shell("pdffonts " + shell_quote(r->front().string())).out;
    EXPECT_NE(fonts_used.find("FreeSerif"), std::string::npos) << fonts_used;
    EXPECT_NE(fonts_used.find("CID TrueType"), std::string::npos) << fonts_used;
    EXPECT_NE(fonts_used.find("Helvetica"), std::string::npos) << fonts_used;  // the page number
  }
  {
    FontconfigScope none({});
    // é is Latin-1 but Ω is not, and the missing font for the watermark fails the whole job.
    auto r = stamp(one, out.path(), {{"footer", "caf\u00e9"}, {"watermark", {{"text", "\u03a9"}}}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "Unsupported or damaged file: no font found for this text");
    // Latin-1 alone needs no system font.
    auto latin = stamp(one, out.path(), {{"footer", "caf\u00e9"}});
    // The same footer alone succeeds with no system font.
    ASSERT_TRUE(latin) << latin.error().text();
  }
  // Only the two successful jobs wrote files.
  EXPECT_EQ(list_dir(out.path()).size(), 2u);
}

}  // namespace velk::test
