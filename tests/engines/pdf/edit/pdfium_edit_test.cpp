// Page crop, embedded picture downsampling and text reading through PDFium.
#include <gtest/gtest.h>

#include "core/text_rules.h"
#include "engines/pdf/edit/image_downsample.h"
#include "engines/pdf/edit/page_crop.h"
#include "engines/pdf/page/page_text.h"
#include "engines/pdf/pdf_driver.h"
#include "engines/pdf/qpdf_fixtures.h"
#include "engines/pdf/qpdf/qpdf_pictures.h"
#include "engines/picture/image_encode.h"
#include "engines/pdf/pdfium_fixtures.h"

namespace velk::test {
namespace fs = std::filesystem;

namespace {

// A page 297.6 x 420 points filled by one JPEG picture of width x height
// (gray or RGB); `rotated` turns the picture a quarter on the page.
fs::path picture_pdf(const TempDir& dir, const std::string& name, uint32_t width, uint32_t height, bool gray,
                     bool rotated = false) {
  // Buffer sized as row_bytes() per row, so gray and RGB pictures both get exactly height rows.
  Picture pic{width, height, gray ? 1u : 3u, {}};
  pic.pixels.resize(pic.row_bytes() * height);
  // A repeating pattern in place of flat colour, so the JPEG holds real detail to shrink.
  for (size_t i = 0; i < pic.pixels.size(); ++i) pic.pixels[i] = uint8_t((i * 7) % 251);
  auto jpeg = encode_jpeg(pic, 80);
  EXPECT_TRUE(jpeg);
  // The plain matrix scales the unit square to the whole 297.6 x 420 page. The turned one maps (x,
  // y) to (297.6 - 297.6y, 420x), so the picture's width runs up the page's 420-point height.
  const std::string cm = rotated ? "0 420 -297.6 0 297.6 0 cm" : "297.6 0 0 420 0 0 cm";
  return objects_pdf(dir, name,
                     {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 297.6 420] /Resources << /XObject << /Im0 5 0 R >> "
                      ">> /Contents 4 0 R >>",
                      stream_object("", "q " + cm + " /Im0 Do Q"),
                      stream_object("/Type /XObject /Subtype /Image /Width " + std::to_string(width) + " /Height " +
                                        std::to_string(height) + " /ColorSpace /" +
                                        (gray ? "DeviceGray" : "DeviceRGB") +
                                        " /BitsPerComponent 8 /Filter /DCTDecode",
                                    *jpeg)});
}

// Bytes of a patterned picture.
std::string pattern_bytes(size_t n) {
  // Same pattern as the pictures, for raw, unfiltered image streams whose length must match width,
  // height and bit depth.
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = char((i * 7) % 251);
  return s;
}

// A page 288 x 144 points with two 400 x 400 pictures side by side, each
// shown 144 points wide: first the one described by `first_dict` and
// `first_data` (object 5, its mask if any is object 7), then a plain JPEG.
fs::path two_picture_pdf(const TempDir& dir, const std::string& name, const std::string& first_dict,
                         const std::string& first_data, const std::string& mask_object) {
  // The second picture is always a 400 x 400 JPEG shown 144 points wide. At 150 dpi that makes 144
  // / 72 x 150 = 300 pixels, and 400 exceeds 300 x 1.2 = 360, so it is the one that shrinks.
  Picture pic{400, 400, 3u, {}};
  pic.pixels.resize(pic.row_bytes() * 400);
  for (size_t i = 0; i < pic.pixels.size(); ++i) pic.pixels[i] = uint8_t((i * 13) % 241);
  auto jpeg = encode_jpeg(pic, 80);
  EXPECT_TRUE(jpeg);
  const std::string size = "/Type /XObject /Subtype /Image /Width 400 /Height 400 ";
  std::vector<std::string> objects{
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 288 144] /Resources << /XObject << /Im0 5 0 R /Im1 6 0 R >> >> "
      "/Contents 4 0 R >>",
      stream_object("", "q 144 0 0 144 0 0 cm /Im0 Do Q q 144 0 0 144 144 0 cm /Im1 Do Q"),
      stream_object(size + first_dict, first_data),
      stream_object(size + "/ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode", *jpeg)};
  // Six objects come before it, so the mask becomes object 7, matching "7 0 R" in first_dict.
  if (!mask_object.empty()) objects.push_back(mask_object);
  return objects_pdf(dir, name, objects);
}

// A smooth picture with coloured blocks: red across, green down, blue checks.
Picture gradient_picture(uint32_t w, uint32_t h) {
  // Dividing by w - 1 and h - 1 needs both sizes above 1. Blue alternates between 200 and 40 in
  // blocks of 100 pixels.
  Picture pic{w, h, 3u, std::vector<uint8_t>(size_t(w) * h * 3)};
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* p = &pic.pixels[(size_t(y) * w + x) * 3];
      p[0] = uint8_t(x * 255 / (w - 1)), p[1] = uint8_t(y * 255 / (h - 1)), p[2] = (x / 100 + y / 100) % 2 ? 200 : 40;
    }
  return pic;
}

// Mean difference per byte of page 1 of two PDFs rendered at 24 dpi.
double render_difference(const TempDir& dir, const fs::path& a, const fs::path& b) {
  // -singlefile writes <name>.ppm without a page suffix, and this is the file read back.
  auto render = [&](const fs::path& pdf, const std::string& name) {
    auto r = run_shell("pdftoppm -r 24 -f 1 -l 1 -singlefile " + shell_quote(pdf.string()) + " " +
                       shell_quote((dir / name).string()));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return read_file(dir / (name + ".ppm"));
  };
  const std::string x = render(a, "render-a"), y = render(b, "render-b");
  // Renderings of different sizes, or an empty one, return 255, the largest difference a byte can
  // have, so every bound used here fails.
  if (x.size() != y.size() || x.empty()) return 255;
  double diff = 0;
  for (size_t i = 0; i < x.size(); ++i) diff += std::abs(int(uint8_t(x[i])) - int(uint8_t(y[i])));
  // The mean absolute difference per byte, taken over the whole PPM file including its header.
  return diff / double(x.size());
}

}  // namespace

TEST(PdfiumCrop, TrimsPercentMarginsOfTheShownPage) {
  TempDir dir;
  const auto a4 = ps_pdf(dir, "a4", 2, 595, 842);
  const auto letter = ps_pdf(dir, "letter", 1, 612, 792);
  // Swapped corners and an earlier, smaller crop box: the margins are taken
  // from the crop box, the part that is shown.
  const auto odd = objects_pdf(dir, "odd",
                               {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                "<< /Type /Page /Parent 2 0 R /MediaBox [612 792 0 0] /CropBox [100 100 200 200] >>"});
  // The media box inherited from the page tree, as many producers write it.
  const auto inherited =
      objects_pdf(dir, "inherited",
                  {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 595 842] >>",
                   "<< /Type /Page /Parent 2 0 R >>"});
  struct Case {
    fs::path input;
    std::array<float, 4> margins;
    std::string boxes;
  };
  // The first and third margins trim the bottom and top, and the second and fourth the sides. On
  // A4, 10 percent of 842 is 84.2 points off each end: 84.20 to 757.80. On Letter, 25 percent of
  // 612 is 153 off each side. The odd page is trimmed within its 100-point crop box: 125 to 175.
  // Both boxes are set to the result.
  for (const auto& c : std::vector<Case>{
           {a4, {10, 0, 10, 0}, "Page 2 MediaBox: 0.00 84.20 595.00 757.80\nPage 2 CropBox: 0.00 84.20 595.00 757.80\n"},
           {letter, {0, 25, 0, 25}, "Page 1 MediaBox: 153.00 0.00 459.00 792.00\nPage 1 CropBox: 153.00 0.00 459.00 792.00\n"},
           {odd, {0, 25, 0, 25}, "Page 1 MediaBox: 125.00 100.00 175.00 200.00\nPage 1 CropBox: 125.00 100.00 175.00 200.00\n"},
           {inherited, {10, 0, 10, 0}, "Page 1 MediaBox: 0.00 84.20 595.00 757.80\nPage 1 CropBox: 0.00 84.20 595.00 757.80\n"},
       }) {
    const auto out = dir / "out.pdf";
    ASSERT_TRUE(crop_pages_task(c.input, out, c.margins).ok()) << c.input;
    // The A4 file has two pages and its second page is checked, so the crop must reach past the
    // first page.
    EXPECT_EQ(page_boxes(out, c.input == a4 ? 2 : 1), c.boxes) << c.input;
  }
}

// A turned page is cropped as it is shown: "top" is the edge at the top of
// the turned page, and its share is of the shown height.
TEST(PdfiumCrop, TrimsTheEdgesOfATurnedPageAsShown) {
  TempDir dir;
  const auto a4 = ps_pdf(dir, "a4", 1, 595, 842);
  const std::array<float, 4> top20{20, 0, 0, 0};
  // A 20 percent top cut lands on the edge shown at the top. Unturned, 168.4 comes off the top
  // (842 to 673.6). At 90 degrees, 119 (20 percent of 595) comes off the user-space left. At 180
  // it comes off the bottom, and at 270 off the right (595 to 476).
  for (const auto& [degrees, box] : std::vector<std::pair<int, std::string>>{
           {0, "0.00 0.00 595.00 673.60"},
           {90, "119.00 0.00 595.00 842.00"},
           {180, "0.00 168.40 595.00 842.00"},
           {270, "0.00 0.00 476.00 842.00"},
       }) {
    const auto out = dir / "out.pdf";
    // rotated_copy is made only for a non-zero turn; 0 degrees crops the source itself.
    ASSERT_TRUE(crop_pages_task(degrees ? rotated_copy(dir, a4, degrees) : a4, out, top20).ok()) << degrees;
    EXPECT_EQ(page_boxes(out), "Page 1 MediaBox: " + box + "\nPage 1 CropBox: " + box + "\n") << degrees;
  }
  // The words at the top of a page shown a quarter turn clockwise (written
  // upright as shown, near the user-space left edge) are the ones cut.
  const auto turned = objects_pdf(
      dir, "turned",
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Rotate 90 /Resources << /Font << /F1 5 0 R >> >> "
       "/Contents 4 0 R >>",
       stream_object("", "BT /F1 20 Tf 0 1 -1 0 60 100 Tm (Heading) Tj ET BT /F1 20 Tf 0 1 -1 0 500 100 Tm (Footer) Tj ET"),
       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"});
  // Heading must be readable before cropping, so its absence afterwards shows it was cut and does
  // not show a failed read. Heading sits at x = 60, inside the 119 points cut; Footer sits at x =
  // 500 and stays.
  ASSERT_NE(pdf_text(turned).find("Heading"), std::string::npos) << pdf_text(turned);
  const auto out = dir / "turned out.pdf";
  ASSERT_TRUE(crop_pages_task(turned, out, top20).ok());
  EXPECT_EQ(pdf_text(out).find("Heading"), std::string::npos) << pdf_text(out);
  EXPECT_NE(pdf_text(out).find("Footer"), std::string::npos) << pdf_text(out);
}

// A page cropped before is cropped within what it shows, again and again:
// never larger, and what the earlier crop hid stays hidden.
TEST(PdfiumCrop, CroppingACroppedPageShowsNothingItHid) {
  TempDir dir;
  // "Private" (x = 420) and "Secret" (y = 520) lie in the media box but outside the 100-400 by
  // 100-500 crop box. Only "Shown" is visible.
  const auto cropped = objects_pdf(
      dir, "cropped",
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /CropBox [100 100 400 500] /Resources << /Font << /F1 "
       "5 0 R >> >> /Contents 4 0 R >>",
       stream_object("", "BT /F1 20 Tf 200 300 Td (Shown) Tj ET BT /F1 20 Tf 420 300 Td (Private) Tj ET "
                         "BT /F1 20 Tf 200 520 Td (Secret) Tj ET"),
       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"});
  const auto once = dir / "once.pdf", twice = dir / "twice.pdf";
  ASSERT_TRUE(crop_pages_task(cropped, once, {10, 10, 10, 10}).ok());
  // Ten percent of the 300 x 400 crop box: 30 off each side and 40 off top and bottom, giving
  // 130-370 by 140-460.
  EXPECT_EQ(page_boxes(once), "Page 1 MediaBox: 130.00 140.00 370.00 460.00\nPage 1 CropBox: 130.00 140.00 370.00 460.00\n");
  ASSERT_TRUE(crop_pages_task(once, twice, {10, 10, 10, 10}).ok());
  // The second pass takes 10 percent of the new 240 x 320 box: 24 and 32, giving 154-346 by
  // 172-428.
  EXPECT_EQ(page_boxes(twice), "Page 1 MediaBox: 154.00 172.00 346.00 428.00\nPage 1 CropBox: 154.00 172.00 346.00 428.00\n");
  for (const auto& pdf : {once, twice}) {
    const std::string text = pdf_text(pdf);
    EXPECT_NE(text.find("Shown"), std::string::npos) << text;
    EXPECT_EQ(text.find("Private"), std::string::npos) << text;
    EXPECT_EQ(text.find("Secret"), std::string::npos) << text;
  }
}

TEST(PdfiumCrop, JobPublishesCroppedCopyAndFailsPlainly) {
  TempDir dir, out;
  const auto a4 = ps_pdf(dir, "scan", 1, 595, 842);
  PdfOptions opts = pdfop::Crop{{10, 0, 10, 0}};
  auto r = run_pdf_operation({a4}, out.path(), opts, {}, {});
  ASSERT_TRUE(r) << r.error().text();
  // The output takes the input's stem with " (cropped)" added.
  EXPECT_EQ(*r, (JobOutputs{out / "scan (cropped).pdf"}));

  auto locked = run_pdf_operation({locked_pdf(dir, a4, 256)}, out.path(), opts, {}, {});
  ASSERT_FALSE(locked);
  EXPECT_EQ(locked.error().text(), "Unsupported or damaged file: this PDF is password-protected; unlock it first");
  write_file(dir / "junk.pdf", "not a pdf");
  auto junk = run_pdf_operation({dir / "junk.pdf"}, out.path(), opts, {}, {});
  ASSERT_FALSE(junk);
  EXPECT_EQ(junk.error().text().rfind("Unsupported or damaged file: could not open the PDF: ", 0), 0u);
  // The locked and junk inputs leave nothing in out; only the first job's file is there.
  EXPECT_EQ(list_dir(out.path()), std::vector<std::string>{"scan (cropped).pdf"});
}

TEST(PdfiumDownsample, ShrinksOnlyPicturesStoredWellAboveTheResolution) {
  TempDir dir;
  struct Case {
    std::string name;
    uint32_t width, height, dpi;
    bool gray, rotated;
    std::string after;  // pdfimages: width height color
  };
  // A picture shrinks only when its stored width is above 1.2 times its target. At 150 dpi a
  // 297.6-point width targets 620 pixels, so 1240 shrinks to 620 x 875. At 300 dpi the target is
  // 1240, and 1240 is not above 1488. A width of 700 is not above 744. A shrunk gray picture comes
  // back as RGB.
  for (const auto& c : std::vector<Case>{
           {"scan150", 1240, 1750, 150, false, false, "620 875 rgb"},
           {"scan300", 1240, 1750, 300, false, false, "1240 1750 rgb"},   // 1240 x 1.2 is not below 1240
           {"gray150", 1240, 1750, 150, true, false, "620 875 rgb"},      // written back as RGB
           {"near150", 700, 988, 150, false, false, "700 988 rgb"},       // 620 x 1.2 = 744 > 700
           {"turned150", 1750, 1240, 150, false, true, "620 439 rgb"},  // measured by its extent on the page
       }) {
    const auto in = picture_pdf(dir, c.name, c.width, c.height, c.gray, c.rotated);
    const auto out = dir / (c.name + ".small.pdf");
    auto r = downsample_images_task(in, out, c.dpi);
    ASSERT_TRUE(r.ok()) << r.error().text();
    EXPECT_EQ(pdf_images(out), std::vector<std::string>{c.after}) << c.name;
  }
  EXPECT_EQ(downsample_target_width(297.6f, 150), 620u);
  // The target is at least one pixel, however small the shown width.
  EXPECT_EQ(downsample_target_width(0.001f, 50), 1u);
}

TEST(PdfiumDownsample, MaskedPicturesAndStencilsKeepTheirSizeAndMask) {
  TempDir dir;
  const std::string rgb = "/ColorSpace /DeviceRGB /BitsPerComponent 8";
  const std::string smask = stream_object(
      "/Type /XObject /Subtype /Image /Width 400 /Height 400 /ColorSpace /DeviceGray /BitsPerComponent 8",
      pattern_bytes(400 * 400));
  // A 1-bit stencil needs 400 / 8 = 50 bytes per row, and there are 400 rows.
  const std::string stencil = stream_object(
      "/Type /XObject /Subtype /Image /Width 400 /Height 400 /ImageMask true /BitsPerComponent 1",
      pattern_bytes(50 * 400));
  const std::string plain_small = "image 300 300 rgb";
  struct Case {
    std::string name, first_dict, first_data, mask_object;
    std::vector<std::string> rows;
  };
  // At 150 dpi the first picture would shrink to 300 x 300 as "unmasked" does. Any soft mask,
  // stencil mask, colour-key mask or stencil keeps it at 400 x 400, with its mask beside it. The
  // plain JPEG beside it shrinks every time.
  for (const auto& c : std::vector<Case>{
           {"smask", rgb + " /SMask 7 0 R", pattern_bytes(400 * 400 * 3), smask,
            {"image 400 400 rgb", "smask 400 400 gray", plain_small}},
           {"stencil-mask", rgb + " /Mask 7 0 R", pattern_bytes(400 * 400 * 3), stencil,
            {"image 400 400 rgb", "mask 400 400 -", plain_small}},
           {"color-key", rgb + " /Mask [0 10 0 10 0 10]", pattern_bytes(400 * 400 * 3), "",
            {"image 400 400 rgb", plain_small}},
           {"stencil", "/ImageMask true /BitsPerComponent 1", pattern_bytes(50 * 400), "",
            {"stencil 400 400 -", plain_small}},
           {"unmasked", rgb, pattern_bytes(400 * 400 * 3), "", {"image 300 300 rgb", plain_small}},
       }) {
    const auto in = two_picture_pdf(dir, c.name, c.first_dict, c.first_data, c.mask_object);
    const auto out = dir / (c.name + ".small.pdf");
    auto r = downsample_images_task(in, out, 150);
    ASSERT_TRUE(r.ok()) << r.error().text();
    // With true, pdf_images also lists each picture's kind (image, smask, mask, stencil), so the
    // masks are checked along with the pictures.
    EXPECT_EQ(pdf_images(out, true), c.rows) << c.name;
  }

  // The whole compress job, as a user runs it.
  TempDir out;
  // Compress with a resolution goes through the same downsampling, and it keeps the masked picture
  // and its mask as they were.
  auto job = run_pdf_operation({dir / "smask.pdf"}, out.path(), pdfop::Compress{PdfCompressLevel::Medium, 150}, {}, {});
  ASSERT_TRUE(job) << job.error().text();
  EXPECT_EQ(pdf_images((*job)[0], true),
            (std::vector<std::string>{"image 400 400 rgb", "smask 400 400 gray", plain_small}));
}

TEST(PdfiumDownsample, CompressJobWithResolutionPublishesSmallerPictures) {
  TempDir dir, out;
  const auto in = picture_pdf(dir, "scan", 1240, 1750, false);
  PdfOptions opts = pdfop::Compress{PdfCompressLevel::Medium, 150};
  std::vector<double> progress;
  auto r = run_pdf_operation({in}, out.path(), opts, [&](double f) { progress.push_back(f); }, {});
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(*r, (JobOutputs{out / "scan (compressed).pdf"}));
  ASSERT_EQ(pdf_images((*r)[0]).size(), 1u);
  EXPECT_EQ(pdf_images((*r)[0])[0].substr(0, 8), "620 875 ");
  // Progress is compared exactly: the first report is 0.6 and the last is 1.0.
  EXPECT_EQ(progress.front(), 0.6);
  EXPECT_EQ(progress.back(), 1.0);
}

TEST(PdfiumDownsample, ShrunkJpegsAreStoredOnceAndNotEncodedAgain) {
  // One 1600 x 1200 JPEG shown 500 points wide on three pages: at 72 dpi it
  // becomes one 500-pixel JPEG, drawn by all three pages.
  TempDir dir;
  auto jpeg = encode_jpeg(gradient_picture(1600, 1200), 90);
  ASSERT_TRUE(jpeg);
  const fs::path in = dir / "photos.pdf", small = dir / "small.pdf", again = dir / "again.pdf";
  make_pdf(in, 3, *jpeg, 1600, 1200);
  // At 72 dpi, 500 points make 500 pixels, and 1200 x 500 / 1600 = 375. The result holds one entry
  // because the single shared picture is shrunk once for all three pages.
  auto kept = downsample_images_task(in, small, 72, 65);
  ASSERT_TRUE(kept) << kept.error().text();
  EXPECT_EQ(kept->size(), 1u);
  auto listing = run_shell("pdfimages -list " + shell_quote(small.string()) +
                           " | tail -n +3 | awk '{print $1, $4, $5, $9, $11}'");
  // Takes the object number that follows "jpeg " on the first row, up to its newline. All three
  // rows must show it: one stored object drawn by every page.
  const std::string id = listing.out.substr(listing.out.find("jpeg ") + 5, listing.out.find('\n') - listing.out.find("jpeg ") - 5);
  EXPECT_EQ(listing.out, "1 500 375 jpeg " + id + "\n2 500 375 jpeg " + id + "\n3 500 375 jpeg " + id + "\n");
  EXPECT_EQ(run_shell("qpdf --check " + shell_quote(small.string())).exit_code, 0);

  // The compression that follows leaves the kept picture byte for byte.
  ASSERT_TRUE(qpdf_recompress_images(small, 65, again, *kept));
  auto dump = [&](const fs::path& pdf, const std::string& prefix) {
    auto r = run_shell("pdfimages -f 1 -l 1 -j " + shell_quote(pdf.string()) + " " + shell_quote((dir / prefix).string()));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // With -j the first picture of page 1 is written as a JPEG under <prefix>-000.jpg.
    return read_file(dir / (prefix + "-000.jpg"));
  };
  const std::string before = dump(small, "before");
  // The kept set holds the digest of the stored JPEG bytes themselves.
  EXPECT_EQ(picture_digest(before), *kept->begin());
  EXPECT_EQ(dump(again, "after"), before);

  // The page looks the same but for resolution: colours, orientation and
  // placement survive the shrinking.
  EXPECT_LT(render_difference(dir, in, small), 3.0);
}

TEST(PdfiumDownsample, IccProfiledPicturesKeepTheirColours) {
  // Wide-gamut RGB through an ICC profile: shrunk from PDFium's colour-managed
  // pixels, it must still look as it did.
  const fs::path profile = "/usr/share/color/icc/ghostscript/a98.icc";
  if (!fs::exists(profile)) GTEST_SKIP() << "no ICC profile to test with";
  TempDir dir;
  const Picture pic = gradient_picture(1240, 1750);
  auto jpeg = encode_jpeg(pic, 90);
  ASSERT_TRUE(jpeg);
  const fs::path in = objects_pdf(
      dir, "icc",
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 297.6 420] /Resources << /XObject << /Im0 5 0 R >> >> "
       "/Contents 4 0 R >>",
       stream_object("", "q 297.6 0 0 420 0 0 cm /Im0 Do Q"),
       stream_object("/Type /XObject /Subtype /Image /Width 1240 /Height 1750 /ColorSpace [/ICCBased 6 0 R] "
                     "/BitsPerComponent 8 /Filter /DCTDecode",
                     *jpeg),
       stream_object("/N 3", read_file(profile))});
  const fs::path small = dir / "small.pdf";
  auto kept = downsample_images_task(in, small, 150, 65);
  ASSERT_TRUE(kept) << kept.error().text();
  // The shrunk picture is listed as plain rgb, not icc, yet it still renders within the same bound
  // as the original.
  EXPECT_EQ(pdf_images(small), std::vector<std::string>{"620 875 rgb"});
  EXPECT_LT(render_difference(dir, in, small), 3.0);

  // Compressed without a resolution, the profile stays with the picture.
  TempDir out;
  // Low without a resolution shrinks nothing, so the picture keeps its full size and its ICC
  // colour space.
  auto job = run_pdf_operation({in}, out.path(), pdfop::Compress{PdfCompressLevel::Low, std::nullopt}, {}, {});
  ASSERT_TRUE(job) << job.error().text();
  EXPECT_EQ(pdf_images((*job)[0]), std::vector<std::string>{"1240 1750 icc"});
}

TEST(PdfiumText, PageTextsCharactersAndTheTextCheck) {
  TempDir dir;
  // Page 2 is blank.
  const auto three = ps_pdf(dir, "three", 3, 612, 792,
                            "n 2 ne { 72 700 moveto (Hello page ) show n 3 string cvs show } if");
  // One string per page, in page order, with an empty string for a page that holds no text.
  auto texts = page_texts(three);
  ASSERT_TRUE(texts) << texts.error().text();
  ASSERT_EQ(texts->size(), 3u);
  EXPECT_EQ((*texts)[0], "Hello page 1");
  EXPECT_EQ((*texts)[1], "");
  EXPECT_EQ((*texts)[2], "Hello page 3");
  // Pages enough for several helpers come back in page order.
  const auto many = ps_pdf(dir, "many", 70, 612, 792, "72 700 moveto (Hello page ) show n 3 string cvs show");
  auto many_texts = page_texts(many);
  ASSERT_TRUE(many_texts) << many_texts.error().text();
  ASSERT_EQ(many_texts->size(), 70u);
  for (size_t i = 0; i < many_texts->size(); ++i) EXPECT_EQ((*many_texts)[i], "Hello page " + std::to_string(i + 1));

  // One vector of characters per page; the blank page 2 gives an empty one.
  auto chars = collect_page_chars_task(three);
  ASSERT_TRUE(chars) << chars.error().text();
  ASSERT_EQ(chars->size(), 3u);
  EXPECT_TRUE((*chars)[1].empty());
  ASSERT_FALSE((*chars)[0].empty());
  EXPECT_EQ((*chars)[0][0].ch, U'H');
  for (const auto& c : (*chars)[0]) {
    EXPECT_LE(c.left, c.right);
    EXPECT_LE(c.bottom, c.top);
  }
  // The text starts at (72, 700) in user space, so its first character's bottom is near 700 and
  // its left near 72.
  EXPECT_GT((*chars)[0][0].bottom, 690);  // user space, origin bottom left
  EXPECT_LT((*chars)[0][0].left, 80);

  // A scan is pages of pictures without text; a page without pictures is
  // none, however little text it holds.
  struct Case {
    std::string name, body;
    bool has_text, pictures;
  };
  // Thirty X's with a space between, making 31 characters of which 30 are not blank.
  const std::string x30 = std::string(15, 'X') + " " + std::string(15, 'X');
  const std::string picture = "gsave 72 72 translate 400 600 scale 2 2 8 [2 0 0 2 0 0] {<00ff00ff>} image grestore ";
  // A single character on page 5 counts as text, while 40 characters on page 6 alone do not.
  // Pictures on every page with no text make a scan. One line of text on page 2 makes the scan
  // count as text.
  for (const auto& c : std::vector<Case>{
           {"t30", "n 1 eq { 72 700 moveto (" + x30 + ") show } if", true, false},
           {"one", "n 5 eq { 72 600 moveto (Y) show } if", true, false},
           {"late", "n 6 eq { 72 700 moveto (" + std::string(40, 'Z') + ") show } if", false, false},
           {"scan", picture, false, true},
           {"scan with a line", picture + "n 2 eq { 72 700 moveto (Page 2) show } if", true, false},
       }) {
    auto r = pdf_has_text_task(ps_pdf(dir, c.name, 6, 612, 792, c.body));
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(r->has_text, c.has_text) << c.name;
    // pictures is checked only when no text was found.
    if (!c.has_text) EXPECT_EQ(r->pictures, c.pictures) << c.name;
  }
  // The space, the no-break space, the ideographic space and the tab all count as blank, which
  // leaves a, b, c, d and e: 5.
  EXPECT_EQ(count_non_blank_chars("a b\u00a0c\u3000d\te"), 5u);
}

TEST(PdfiumText, ProtectedAndDamagedFilesGivePlainErrors) {
  TempDir dir;
  write_file(dir / "junk.pdf", "%PDF-1.4 nothing else");
  const std::string locked = "Unsupported or damaged file: this PDF is password-protected; unlock it first";
  const fs::path enc = locked_pdf(dir, ps_pdf(dir, "text", 1, 612, 792), 128);
  EXPECT_EQ(page_texts(enc).error().text(), locked);
  EXPECT_EQ(collect_page_chars_task(enc).error().text(), locked);
  EXPECT_EQ(pdf_has_text_task(enc).error().text(), locked);
  EXPECT_EQ(pdf_has_text_task(dir / "junk.pdf").error().text(),
            "Unsupported or damaged file: could not open the PDF: the file is not a PDF or is damaged");
  // For a missing file the message keeps the system's own error text and its code.
  EXPECT_EQ(page_texts(dir / "missing.pdf").error().text(),
            "Unsupported or damaged file: could not open the PDF: No such file or directory (os error 2)");
}

}  // namespace velk::test
