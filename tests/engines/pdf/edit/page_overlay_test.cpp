// Marks laid over pages (stamp and fill): what the pages look like, compared
// with renderings stored under renderings/ (made before the marks were laid
// over as form XObjects, when PDFium wrote them into each page), and how
// pages are matched with their marks on long documents and odd page trees.
#include <gtest/gtest.h>

#include "engines/pdf/pdf_driver.h"
#include "engines/picture/image_decode.h"
#include "engines/picture/image_encode.h"
#include "engines/pdf/pdfium_fixtures.h"

namespace velk::test {
namespace fs = std::filesystem;

namespace {

// Folder given to FontconfigScope so that text beyond Latin-1 has a system font to use.
const fs::path kFreeFont = "/usr/share/fonts/truetype/freefont";
// Renderings are compared byte for byte with stored ones made at this resolution, so changing it
// means remaking every file under renderings/.
constexpr int kDpi = 40;

// A parse failure comes back as the run's error, so callers check a single Result for both steps.
Result<JobOutputs> run_op(const fs::path& in, const fs::path& out, const velk::Json& options) {
  auto parsed = parse_pdf_options(options);
  if (!parsed) return parsed.error();
  return run_pdf_operation({in}, out, *parsed, {}, {});
}

// Three pages over the cases a mark must survive: resources shared by two
// pages, a turned page whose content leaves a moved origin behind (no q/Q),
// and a page with an offset media box, a crop box and resources inherited
// from the page tree.
fs::path three_kinds_of_page(const TempDir& dir) {
  // Objects are numbered from 1 in list order. 8 0 R is the resource dictionary shared by pages 1
  // and 2. Page 3 has no /Resources of its own and takes 9 0 R from the page tree. Object 11 is
  // the Helvetica font that both dictionaries name.
  return objects_pdf(
      dir, "pages",
      {"<< /Type /Catalog /Pages 2 0 R >>",
       "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 /MediaBox [0 0 612 792] /Resources 9 0 R >>",
       "<< /Type /Page /Parent 2 0 R /Resources 8 0 R /Contents 6 0 R >>",
       "<< /Type /Page /Parent 2 0 R /Resources 8 0 R /Rotate 90 /Contents 7 0 R >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 100 612 892] /CropBox [20 120 592 872] /Contents 10 0 R >>",
       stream_object("", "BT /F1 24 Tf 72 700 Td (First page) Tj ET 0.2 0.4 0.8 rg 400 80 100 60 re f"),
       stream_object("", "1 0 0 1 30 30 cm BT /F1 24 Tf 72 700 Td (Turned page, moved) Tj ET"),
       "<< /Font << /F1 11 0 R >> >>", "<< /Font << /F1 11 0 R >> >>",
       stream_object("", "BT /F1 24 Tf 72 800 Td (Offset box) Tj ET"),
       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"});
}

// A 60 x 30 picture: a blue to red gradient, its right third transparent.
fs::path gradient_png(const TempDir& dir) {
  // Four channels, starting all zero. Every pixel is then set, including fully transparent ones.
  Picture pic{60, 30, 4, std::vector<uint8_t>(60 * 30 * 4, 0)};
  for (uint32_t y = 0; y < 30; ++y)
    for (uint32_t x = 0; x < 60; ++x) {
      uint8_t* p = &pic.pixels[(y * 60 + x) * 4];
      // Red rises by 4 per column (0 to 236), blue falls to match, and green rises by 6 per row
      // (up to 174). Alpha is 255 for columns 0 to 39 and 0 for 40 to 59, which makes the right
      // third transparent.
      p[0] = uint8_t(x * 4), p[1] = uint8_t(y * 6), p[2] = uint8_t(240 - x * 4), p[3] = x < 40 ? 255 : 0;
    }
  auto png = encode_png(pic);
  EXPECT_TRUE(png);
  write_file(dir / "gradient.png", *png);
  return dir / "gradient.png";
}

// Every page of `pdf` drawn by poppler equals renderings/<name>-<page>.png.
void expect_renderings(const TempDir& dir, const fs::path& pdf, const std::string& name, int pages) {
  for (int page = 1; page <= pages; ++page) {
    SCOPED_TRACE(name + " page " + std::to_string(page));
    const auto shown = render_with_poppler(dir, pdf, page, kDpi);
    const auto stored = source_dir() / "tests/engines/pdf/renderings" / (name + "-" + std::to_string(page) + ".png");
    auto expected = decode_picture_file(stored);
    ASSERT_TRUE(expected) << expected.error().text();
    // The byte-by-byte loop below assumes stored files hold three channels and the same size as
    // the poppler rendering; these asserts stop it from reading past either buffer.
    ASSERT_EQ(expected->channels, 3u);
    ASSERT_EQ(std::make_pair(int(expected->width), int(expected->height)), std::make_pair(shown.width, shown.height));
    size_t differ = 0;
    // Counts differing channel values, not pixels; a single changed value fails the page.
    for (size_t i = 0; i < shown.rgb.size(); ++i) differ += uint8_t(shown.rgb[i]) != expected->pixels[i];
    EXPECT_EQ(differ, 0u) << "of " << shown.rgb.size() << " values";
  }
}

}  // namespace

TEST(PageMarks, StampedPagesLookAsTheyDid) {
  TempDir dir, out;
  const auto pages = three_kinds_of_page(dir);
  // The signature picture goes only on page 2, the turned page, so its placement there is checked
  // against the moved origin left by that page's content.
  auto r = run_op(pages, out.path(),
                  {{"op", "stamp"},
                   {"spec",
                    {{"pageNumbers", {{"format", "Page {n} of {total}"}, {"position", "topRight"}}},
                     {"header", "Heading"},
                     {"footer", "Foot \u00fc"},
                     {"watermark", {{"text", "DRAFT"}, {"opacity", 0.3}}},
                     {"signature", {{"image", gradient_png(dir).string()}, {"page", 2}, {"x", 0.6}, {"y", 0.7}, {"width", 0.2}}}}}});
  ASSERT_TRUE(r) << r.error().text();
  expect_renderings(dir, r->front(), "stamp", 3);

  // Texts beyond Latin-1 in the system font, the page numbers in Helvetica.
  std::optional<Result<JobOutputs>> wide;
  {
    // The scope ends before rendering, so only the stamp run sees this font folder.
    FontconfigScope fonts({kFreeFont});
    // An empty pageNumbers object asks for page numbers in their default format.
    wide = run_op(pages, out.path(),
                  {{"op", "stamp"},
                   {"spec",
                    {{"pageNumbers", velk::Json::object()},
                     {"header", "\u1230\u120b\u121d \u12d3\u1208\u121d"},
                     {"watermark", {{"text", "\u03a0\u03a1\u039f\u03a3\u03a7\u0395\u0394\u0399\u039f"}}}}}});
  }
  ASSERT_TRUE(*wide) << wide->error().text();
  expect_renderings(dir, (*wide)->front(), "stamp-font", 3);
}

TEST(PageMarks, FilledPagesLookAsTheyDid) {
  TempDir dir, out;
  const auto picture = gradient_png(dir).string();
  // Every shape has a stroke of 3. Positions and sizes are shares of the page, not points.
  auto shape = [](int page, const char* kind, double x, double y, double w, double h, const char* color, bool filled) {
    return velk::Json{{"page", page}, {"kind", kind}, {"x", x}, {"y", y}, {"w", w}, {"h", h},
                      {"color", color}, {"filled", filled}, {"stroke", 3}};
  };
  // One text of each page sits near a different edge, and the two-line text checks that "\n"
  // breaks the line.
  auto r = run_op(three_kinds_of_page(dir), out.path(),
                  {{"op", "fill"},
                   {"spec",
                    {{"texts",
                      {{{"page", 1}, {"x", 0.1}, {"y", 0.3}, {"text", "Two lines\nof text"}, {"size", 14}, {"color", "#c02060"}},
                       {{"page", 2}, {"x", 0.05}, {"y", 0.05}, {"text", "Corner"}, {"size", 20}},
                       {{"page", 3}, {"x", 0.5}, {"y", 0.9}, {"text", "Near the bottom"}, {"size", 10}}}},
                     {"images",
                      {{{"page", 1}, {"x", 0.5}, {"y", 0.4}, {"width", 0.3}, {"path", picture}},
                       {{"page", 3}, {"x", 0.8}, {"y", 0.1}, {"width", 0.4}, {"path", picture}}}},
                     {"shapes",
                      {shape(1, "rect", 0.1, 0.5, 0.3, 0.1, "#ff0000", true), shape(1, "highlight", 0.1, 0.05, 0.5, 0.05, "#ffee00", false),
                       shape(2, "ellipse", 0.3, 0.3, 0.4, 0.3, "#008000", false), shape(3, "line", 0.1, 0.2, 0.8, 0.5, "#0000ff", false)}}}}});
  ASSERT_TRUE(r) << r.error().text();
  expect_renderings(dir, r->front(), "fill", 3);
}

TEST(PageMarks, EachPageOfALongDocumentGetsItsOwnMarksAndTheFontOnce) {
  TempDir dir, out;
  // More pages than one batch of drawings holds, with the system font too.
  const int n = 70;
  // The last argument is empty, so these pages have no content of their own and all text on them
  // comes from the stamp.
  const auto doc = ps_pdf(dir, "long", n, 300, 400, "");
  std::optional<Result<JobOutputs>> r;
  {
    FontconfigScope fonts({kFreeFont});
    // The Greek header needs the system font, and "N{n}" gives page numbers that are easy to find
    // in the text.
    r = run_op(doc, out.path(), {{"op", "stamp"}, {"spec", {{"pageNumbers", {{"format", "N{n}"}}}, {"header", "\u03a9"}}}});
  }
  ASSERT_TRUE(*r) << (*r).error().text();
  const fs::path stamped = (*r)->front();
  // pdftotext ends every page with a form feed.
  const std::string text = pdf_text(stamped);
  std::vector<std::string> pages;
  // Each page's text ends with a form feed, so pages[i] is page i+1. Anything after the last form
  // feed is dropped.
  for (size_t at = 0, end; (end = text.find('\f', at)) != std::string::npos; at = end + 1)
    pages.push_back(text.substr(at, end - at));
  ASSERT_EQ(pages.size(), size_t(n));
  for (int page = 1; page <= n; ++page) {
    const std::string& shown = pages[size_t(page) - 1];
    EXPECT_NE(shown.find("\u03a9"), std::string::npos) << "page " << page;
    // The newline after the number keeps "N1" from matching the "N10" to "N19" of later pages.
    EXPECT_NE(shown.find("N" + std::to_string(page) + "\n"), std::string::npos) << "page " << page << ": " << shown;
    // Exactly one N per page: no page took another page's number as well as its own.
    EXPECT_EQ(shown.find('N'), shown.rfind('N')) << "page " << page << ": " << shown;
  }
  // Skips the two header lines of pdffonts and keeps each font's name. One FreeSerif line across
  // 70 pages means the system font is embedded once.
  const auto fonts = run_shell("pdffonts " + shell_quote(stamped.string()) + " | tail -n +3 | awk '{print $1}'").out;
  EXPECT_EQ(fonts, "FreeSerif\nHelvetica\n");
}

TEST(PageMarks, PagesListedTwiceOrInALoopingTreeAreMarkedOnce) {
  TempDir dir, out;
  // A blue square from 100 to 150 points on both axes, used to check that the page's own drawing
  // survives.
  const std::string square = stream_object("", "0 0 1 rg 100 100 50 50 re f");
  // The single page object is listed twice, with a count of 2. The check below expects it shown as
  // two pages numbered N1 and N2, each with only its own number.
  const auto twice = objects_pdf(dir, "twice",
                                 {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 3 0 R] /Count 2 >>",
                                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>", square});
  // The page tree lists itself after its page: PDFium reads one page.
  const auto looping = objects_pdf(dir, "looping",
                                   {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 2 0 R] /Count 1 >>",
                                    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>", square});
  const velk::Json numbers = {{"op", "stamp"}, {"spec", {{"pageNumbers", {{"format", "N{n}"}}}}}};
  auto r = run_op(twice, out.path(), numbers);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(pdf_text(r->front(), 1).find("N2"), std::string::npos);
  EXPECT_NE(pdf_text(r->front(), 1).find("N1"), std::string::npos);
  EXPECT_EQ(pdf_text(r->front(), 2).find("N1"), std::string::npos);
  EXPECT_NE(pdf_text(r->front(), 2).find("N2"), std::string::npos);
  auto l = run_op(looping, out.path(), numbers);
  ASSERT_TRUE(l) << l.error().text();
  EXPECT_NE(pdf_text(l->front(), 1).find("N1"), std::string::npos);
  // Samples the middle of the square. y is flipped from user space (origin at the bottom) to the
  // image's top-down rows on a 792-point page.
  const auto blue = render_with_poppler(dir, l->front(), 1, 72).at_point(125, 792 - 125, 72);
  EXPECT_EQ(blue, (std::array<int, 3>{0, 0, 255}));
  // The looping tree must not leave half-written output behind in out.
  EXPECT_TRUE(part_files(out.path()).empty());
}

}  // namespace velk::test
