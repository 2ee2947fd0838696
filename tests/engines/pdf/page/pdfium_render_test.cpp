// Page rendering through PDFium: thumbnails, pages to pictures, OCR and
// slide pictures.
#include <gtest/gtest.h>

#include <map>
#include <regex>

#include "core/json.h"
#include "engines/pdf/page/page_render.h"
#include "engines/pdf/page/page_thumbnails.h"
#include "engines/pdf/pdfium_fixtures.h"

namespace velk::test {
namespace fs = std::filesystem;

namespace {

// Letter pages shared by the tests of this file.
class PdfiumRender : public ::testing::Test {
 protected:
  // Builds one ten-page 612 x 792 document for the whole suite, so every PdfiumRender test reads
  // the same file and none should change it.
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    letter10_ = ps_pdf(*dir_, "report", 10, 612, 792);
  }
  // The directory is created with new in SetUpTestSuite and freed only here, after the last test
  // of the suite.
  static void TearDownTestSuite() { delete dir_; }
  static TempDir* dir_;
  static fs::path letter10_;
};
TempDir* PdfiumRender::dir_ = nullptr;
fs::path PdfiumRender::letter10_;

// Decodes standard base64 by pushing six bits per character into val; bits starts at -8, so a byte
// is emitted each time eight bits are waiting, e.g. "Zg" gives one byte and leaves four bits
// unused. Decoding stops at the first '='.
std::string decode_base64(const std::string& s) {
  static const std::string abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  int val = 0, bits = -8;
  for (char c : s) {
    if (c == '=') break;
    // Only the low bits of val are read back through the 0xFF mask, so older bits shifted past
    // them never matter.
    val = (val << 6) + int(abc.find(c));
    bits += 6;
    if (bits >= 0) {
      out.push_back(char((val >> bits) & 0xFF));
      bits -= 8;
    }
  }
  return out;
}

// "W H" of a JPEG data URL.
std::string data_url_size(const TempDir& dir, const std::string& url) {
  const std::string prefix = "data:image/jpeg;base64,";
  // rfind from position 0 returning 0 is a starts-with test; later lines still run if it fails.
  EXPECT_EQ(url.rfind(prefix, 0), 0u);
  const auto p = dir / "thumb.jpg";
  write_file(p, decode_base64(url.substr(prefix.size())));
  std::smatch m;
  const std::string info = picture_info(p);
  // The regex needs two numbers and three colour components, so a greyscale JPEG fails here as
  // well as a wrong size.
  EXPECT_TRUE(std::regex_search(info, m, std::regex(R"((\d+)x(\d+), components 3)"))) << info;
  // On a failed match this returns the whole info text, so the caller's comparison prints what was
  // actually found.
  return m.size() == 3 ? m[1].str() + " " + m[2].str() : info;
}

}  // namespace

TEST(PdfiumBase64, MatchesTheStandardAlphabetAndPadding) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {std::string("\xff\xfe\xfd\x00", 4), "//79AA=="}};
  for (const auto& [in, out] : cases) EXPECT_EQ(base64_encode(in), out) << in;
}

// Widths follow the page ratio 792/612: 40 gives 40 x 51.8, rounded to 52, and 400 gives 517.6,
// rounded to 518. The expected sizes show that asking for 0 or 39 gives 40 and asking for 1000
// gives 400.
TEST_F(PdfiumRender, ThumbnailsAreClampedWidthJpegsOnePerPage) {
  TempDir tmp;
  // The command clamps the width; the task renders what it is given.
  for (auto [asked, px] : std::vector<std::pair<uint32_t, std::string>>{
           {0, "40 52"}, {39, "40 52"}, {400, "400 518"}, {1000, "400 518"}}) {
    auto urls = pdf_thumbnails_task(letter10_, clamp_thumbnail_width(asked));
    ASSERT_TRUE(urls) << urls.error().text();
    ASSERT_EQ(urls->size(), 10u);
    // Only the last page is measured; all ten pages share one size.
    EXPECT_EQ(data_url_size(tmp, urls->back()), px) << asked;
  }
}

TEST_F(PdfiumRender, ThumbnailCommandAnswersDataUrlsAndPlainErrors) {
  // A width of 1000 is accepted by the command and clamped, not refused; the first picture comes
  // back 400 wide.
  auto ok = run_invoke({"pdf_thumbnails", velk::Json{{"path", letter10_.string()}, {"width", 1000}}.dump()});
  ASSERT_EQ(ok.exit_code, 0) << ok.out << ok.err;
  auto urls = velk::Json::parse(ok.out);
  ASSERT_EQ(urls.size(), 10u);
  TempDir tmp;
  EXPECT_EQ(data_url_size(tmp, urls[0].get<std::string>()), "400 518");

  const fs::path locked = locked_pdf(tmp, letter10_, 128);
  const std::vector<std::pair<velk::Json, std::string>> failures = {
      {{{"path", locked.string()}, {"width", 100}},
       "Unsupported or damaged file: this PDF is password-protected; unlock it first"},
      {{{"path", (tmp / "missing.pdf").string()}, {"width", 100}}, "File not found: " + (tmp / "missing.pdf").string()},
      {{{"path", letter10_.string()}, {"width", 70000}}, ""},  // not a u16
      {{{"path", letter10_.string()}}, ""},
  };
  for (const auto& [args, text] : failures) {
    auto r = run_invoke({"pdf_thumbnails", args.dump()});
    EXPECT_EQ(r.exit_code, 1) << args.dump();
    if (!text.empty()) {
      // Failures with known text must answer a JSON string holding exactly that message, with exit
      // code 1.
      EXPECT_EQ(velk::Json::parse(r.out), text);
    } else {
      EXPECT_NE(r.out.find("invalid args"), std::string::npos) << r.out;
    }
  }
}

// 500 pages is the largest count accepted; one page more is refused before any page is rendered,
// with the count named in the error.
TEST_F(PdfiumRender, ThumbnailsStopAtFiveHundredPages) {
  TempDir tmp;
  const auto p500 = ps_pdf(tmp, "p500", 500, 100, 100, "");
  const auto p501 = ps_pdf(tmp, "p501", 501, 100, 100, "");
  auto ok = pdf_thumbnails_task(p500, 40);
  ASSERT_TRUE(ok) << ok.error().text();
  EXPECT_EQ(ok->size(), 500u);
  auto refused = pdf_thumbnails_task(p501, 40);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(),
            "Unsupported or damaged file: this PDF has 501 pages; the page editor handles up to 500");
}

TEST_F(PdfiumRender, PagesToImagesNamesSizesAndChannels) {
  struct Case {
    PageImageFormat format;
    uint32_t dpi;
    std::string ext, expect;
  };
  // At 144 dpi each point becomes two pixels, 612 x 792 to 1224 x 1584; at 72 dpi the JPEG keeps
  // the point size.
  for (const auto& c : std::vector<Case>{{PageImageFormat::Png, 144, "png", "1224 x 1584, 8-bit/color RGB,"},
                                         {PageImageFormat::Jpg, 72, "jpg", "612x792, components 3"}}) {
    TempDir out;
    std::vector<double> progress;
    auto r = pages_to_images_task(letter10_, out.path(), c.dpi, c.format, [&](double f) { progress.push_back(f); }, {});
    ASSERT_TRUE(r) << r.error().text();
    ASSERT_EQ(r->size(), 10u);
    // Names join the file stem with a page number padded to the width of the page count.
    EXPECT_EQ((*r)[0], out / ("report p01." + c.ext));
    EXPECT_EQ((*r)[9], out / ("report p10." + c.ext));
    EXPECT_NE(picture_info((*r)[4]).find(c.expect), std::string::npos) << picture_info((*r)[4]);
    ASSERT_EQ(progress.size(), 10u);
    // Progress is reported once per page as a fraction of ten, so it runs from 0.1 up to exactly
    // 1.0.
    EXPECT_DOUBLE_EQ(progress[0], 0.1);
    EXPECT_DOUBLE_EQ(progress.back(), 1.0);
    // Exactly ten files are left, so no temporary or extra files remain after success.
    EXPECT_EQ(list_dir(out.path()).size(), 10u);
  }
}

TEST_F(PdfiumRender, PagesToImagesNeverOverwritesAndStopsWhenCancelled) {
  TempDir out;
  // A file already holding the first page's name must be kept; the task writes "report p01
  // (1).jpg" instead.
  write_file(out / "report p01.jpg", "mine");
  std::stop_source stop;
  auto r = pages_to_images_task(letter10_, out.path(), 36, PageImageFormat::Jpg,
                                [&](double f) {
                                  // Stop is asked once progress reaches 0.3, after the third page
                                  // is reported.
                                  if (f >= 0.3) stop.request_stop();
                                },
                                stop.get_token());
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(AppError::Kind::Cancelled));
  EXPECT_EQ(read_file(out / "report p01.jpg"), "mine");
  // Pages encoded beside the rendering may finish after the third; what was
  // published is a run of whole pages from the first, with no partial file.
  auto names = list_dir(out.path());
  // At least the renamed first page, the kept file and pages two and three; fewer than 11 shows
  // that not every page was written.
  ASSERT_GE(names.size(), 4u);
  EXPECT_LT(names.size(), 11u);
  // The expected order puts "report p01 (1).jpg" first and the kept "report p01.jpg" second, since
  // a space sorts before a dot; page names are checked from index 2 on.
  EXPECT_EQ(names[0], "report p01 (1).jpg");
  for (size_t i = 2; i < names.size(); ++i) EXPECT_EQ(names[i], "report" + page_image_suffix(int(i), 10) + ".jpg");
  EXPECT_TRUE(part_files(out.path()).empty());
}

TEST(PdfiumPageNames, PadToThePageCountWithAtLeastTwoDigits) {
  EXPECT_EQ("a" + page_image_suffix(9, 9), "a p09");
  EXPECT_EQ("a" + page_image_suffix(7, 150), "a p007");
  // The padding width is never cut, so four-digit page counts give four digits.
  EXPECT_EQ("a" + page_image_suffix(1000, 1000), "a p1000");
}

TEST(PdfiumRenderTasks, OcrPagesAndSlidePictures) {
  TempDir tmp;
  const auto wide = ps_pdf(tmp, "wide", 1, 1000, 500);
  const auto narrow = ps_pdf(tmp, "narrow", 2, 500, 300);

  // OCR pages: lossless, grey where the page is grey, at 300 dpi unless the
  // page is one scanned picture, which is read at its own resolution.
  const fs::path png = tmp / "scan.png", scan = tmp / "scan.pdf";
  ASSERT_EQ(run_shell("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=png16m -r200 -sOutputFile=" + shell_quote(png.string()) +
                      " " + shell_quote(ps_pdf(tmp, "colour", 1, 300, 200, "1 0 0 setrgbcolor 20 20 100 100 rectfill").string()) +
                      " && img2pdf -o " + shell_quote(scan.string()) + " " + shell_quote(png.string()))
                .exit_code,
            0);
  const struct {
    fs::path pdf;
    std::vector<std::string> names;
    uint32_t dpi;
    std::string info;
  } ocr_cases[] = {
      {narrow, {"p0001.pgm", "p0002.pgm"}, 300, "size = 2083 x 1250, rawbits, greymap"},
      {scan, {"p0001.ppm"}, 200, "size = 833 x 556, rawbits, pixmap"},
  };
  for (const auto& c : ocr_cases) {
    TempDir folder;
    std::vector<double> progress;
    std::map<size_t, ScanPage> pages;
    ScanPageCallbacks cb;
    cb.on_page = [&](size_t index, ScanPage page) -> Status {
      // Pages are stored by index, so the checks below do not depend on the order in which pages
      // are delivered.
      pages.emplace(index, std::move(page));
      return {};
    };
    cb.on_progress = [&](int done, int n) { progress.push_back(double(done) / n); };
    auto r = render_pages_task(c.pdf, folder.path(), 2, cb);
    ASSERT_TRUE(r) << r.error().text();
    ASSERT_EQ(pages.size(), c.names.size());
    for (const auto& [index, page] : pages) {
      // Index 0 maps to p0001, with four-digit numbering.
      EXPECT_EQ(page.picture, folder / c.names[index]);
      EXPECT_EQ(page.dpi, c.dpi);
      EXPECT_NE(picture_info(page.picture).find(c.info), std::string::npos) << picture_info(page.picture);
    }
    EXPECT_EQ(progress.back(), 1.0);
  }

  // 150 dpi, but never wider than 2000 pixels.
  auto slides = render_slides_task(wide, {}, {});
  ASSERT_TRUE(slides) << slides.error().text();
  ASSERT_EQ(slides->size(), 1u);
  // The 1000 point page at 150 dpi would be 2083 pixels wide, so it is capped at 2000 and the
  // height is halved with it to 1000.
  EXPECT_EQ((*slides)[0].width, 2000u);
  EXPECT_EQ((*slides)[0].height, 1000u);
  auto small = render_slides_task(narrow, {}, {});
  ASSERT_TRUE(small);
  // The narrow 500 point page is below the cap: 500 x 150 / 72 is 1041.7, rounded to 1042.
  EXPECT_EQ((*small)[1].width, 1042u);
  // Slides return JPEG bytes in memory; the first three bytes are the JPEG start marker.
  EXPECT_EQ((*small)[1].jpeg.substr(0, 3), "\xff\xd8\xff");

  // A cancelled run stops before its first page.
  std::stop_source stop;
  // Stop is requested before the call, so the run fails as Cancelled instead of returning any
  // slides.
  stop.request_stop();
  auto cancelled = render_slides_task(narrow, {}, stop.get_token());
  ASSERT_FALSE(cancelled);
  EXPECT_TRUE(cancelled.error().is(AppError::Kind::Cancelled));
}

TEST(PdfiumRenderTasks, EmptyDocumentGivesNothingAndReportsNoProgress) {
  TempDir tmp;
  const auto empty = tmp / "empty.pdf";
  ASSERT_EQ(run_shell("qpdf --empty " + shell_quote(empty.string())).exit_code, 0);
  bool reported = false;
  auto r = pages_to_images_task(empty, tmp.path(), 72, PageImageFormat::Png, [&](double) { reported = true; }, {});
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_TRUE(r->empty());
  // With no pages the progress callback is never called at all, not even with 1.0.
  EXPECT_FALSE(reported);
}

}  // namespace velk::test
