// Picture files of several pictures (a scanner's multi-page TIFF, animated
// GIF and WebP): a PDF page for each, in order, each at its own size; other
// outputs take the first.
#include <gtest/gtest.h>
#include <tiffio.h>
#include <avif/avif.h>
#include <webp/encode.h>

#include <memory>

#include "engines/image/image_fixtures.h"
#include "engines/image/image_job.h"
#include "engines/pdf/pdf_driver.h"
#include "engines/picture/image_decode.h"
#include "engines/picture/image_encode.h"

namespace velk::test {
namespace fs = std::filesystem;

namespace {

struct TiffPage {
  uint32_t width, height;
  float dpi;  // 0: none stated
  std::array<uint8_t, 3> colour;
};

// An uncompressed RGB TIFF, one directory a page.
void write_tiff(const fs::path& path, const std::vector<TiffPage>& pages) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(tif, nullptr);
  for (const auto& p : pages) {
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, p.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, p.height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
    if (p.dpi > 0) {
      TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
      TIFFSetField(tif, TIFFTAG_XRESOLUTION, p.dpi);
      TIFFSetField(tif, TIFFTAG_YRESOLUTION, p.dpi);
    }
    std::vector<uint8_t> row(size_t(p.width) * 3);
    for (size_t x = 0; x < p.width; ++x) std::copy(p.colour.begin(), p.colour.end(), &row[x * 3]);
    for (uint32_t y = 0; y < p.height; ++y) TIFFWriteScanline(tif, row.data(), y, 0);
    TIFFWriteDirectory(tif);
  }
  TIFFClose(tif);
}

std::vector<DecodedPicture> all_pages(const fs::path& file) {
  std::vector<DecodedPicture> pages;
  const std::string bytes = read_file(file);
  const Status read = decode_picture_pages(bytes, file, true, [&](DecodedPicture p) -> Status {
    pages.push_back(std::move(p));
    return {};
  });
  EXPECT_TRUE(read.ok()) << read.error().text();
  return pages;
}

// One frame of an animated WebP: a rectangle of one colour at an even
// offset on the canvas, blended over what is beneath it or not.
struct WebpFrame {
  uint32_t x, y, width, height;
  std::array<uint8_t, 4> rgba;
  bool blend = true;
};

std::string le24(uint32_t v) { return {char(v), char(v >> 8), char(v >> 16)}; }
std::string le32(uint32_t v) { return le24(v) + char(v >> 24); }
std::string chunk(const char* tag, const std::string& body) {
  return tag + le32(uint32_t(body.size())) + body + (body.size() % 2 ? std::string(1, '\0') : "");
}

// An animated WebP as stickers are stored: each frame a lossless rectangle
// placed on a transparent canvas.
std::string animated_webp(uint32_t canvas_w, uint32_t canvas_h, const std::vector<WebpFrame>& frames) {
  std::string body = chunk("VP8X", std::string(1, char(0x12)) + std::string(3, '\0') + le24(canvas_w - 1) +
                                       le24(canvas_h - 1));
  body += chunk("ANIM", le32(0) + std::string(2, '\0'));
  for (const auto& f : frames) {
    std::vector<uint8_t> px;
    for (size_t i = 0; i < size_t(f.width) * f.height; ++i) px.insert(px.end(), f.rgba.begin(), f.rgba.end());
    uint8_t* out = nullptr;
    const size_t size = WebPEncodeLosslessRGBA(px.data(), int(f.width), int(f.height), int(f.width) * 4, &out);
    EXPECT_GT(size, 12u);
    // The encoder's file is RIFF, its size, WEBP, then the VP8L chunk.
    const std::string vp8l(reinterpret_cast<const char*>(out) + 12, size - 12);
    WebPFree(out);
    body += chunk("ANMF", le24(f.x / 2) + le24(f.y / 2) + le24(f.width - 1) + le24(f.height - 1) + le24(100) +
                              char(f.blend ? 0 : 2) + vp8l);
  }
  return "RIFF" + le32(uint32_t(body.size() + 4)) + "WEBP" + body;
}

std::string be32(uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }
std::string png_chunk(const std::string& type, const std::string& data) {
  uint32_t c = 0xFFFFFFFFu;
  for (unsigned char ch : type + data) {
    c ^= ch;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
  }
  return be32(uint32_t(data.size())) + type + data + be32(c ^ 0xFFFFFFFFu);
}
// The image data of a PNG (its IDAT chunks' contents, joined).
std::string png_image_data(const std::string& png) {
  std::string data;
  for (size_t at = 8; at + 12 <= png.size();) {
    const uint32_t n = uint32_t(uint8_t(png[at])) << 24 | uint32_t(uint8_t(png[at + 1])) << 16 |
                       uint32_t(uint8_t(png[at + 2])) << 8 | uint8_t(png[at + 3]);
    if (png.compare(at + 4, 4, "IDAT") == 0) data += png.substr(at + 8, n);
    at += 12 + n;
  }
  return data;
}

// An APNG of 40 x 30 RGBA whose default picture (grey) is not part of the
// animation: its frames are all of it in red, then a blue square drawn
// over it at (10, 10).
std::string apng_with_separate_default() {
  const auto rgba = [](uint32_t w, uint32_t h, std::vector<uint8_t> px) {
    return png_image_data(*encode_png(flat(w, h, std::move(px))));
  };
  const auto frame_control = [](uint32_t seq, uint32_t w, uint32_t h, uint32_t x, uint32_t y, char blend) {
    return png_chunk("fcTL", be32(seq) + be32(w) + be32(h) + be32(x) + be32(y) + std::string("\0\x0A\0\x64\0", 5) +
                                 blend);
  };
  std::string png("\x89PNG\r\n\x1A\n", 8);
  png += png_chunk("IHDR", be32(40) + be32(30) + std::string("\x08\x06\0\0\0", 5));
  png += png_chunk("acTL", be32(2) + be32(0));
  png += png_chunk("IDAT", rgba(40, 30, {128, 128, 128, 255}));
  png += frame_control(0, 40, 30, 0, 0, 0);
  png += png_chunk("fdAT", be32(1) + rgba(40, 30, {255, 0, 0, 255}));
  png += frame_control(2, 10, 10, 10, 10, 1);
  png += png_chunk("fdAT", be32(3) + rgba(10, 10, {0, 0, 255, 255}));
  png += png_chunk("IEND", "");
  return png;
}

// An AVIF image sequence (brand "avis") of 32 x 32 frames, one colour each.
std::string avif_sequence(const std::vector<std::array<uint8_t, 3>>& colours) {
  std::unique_ptr<avifEncoder, decltype(&avifEncoderDestroy)> encoder(avifEncoderCreate(), avifEncoderDestroy);
  encoder->codecChoice = AVIF_CODEC_CHOICE_AOM;
  encoder->speed = 10;
  encoder->maxThreads = 1;
  for (const auto& c : colours) {
    Picture pic = flat(32, 32, {c[0], c[1], c[2]});
    std::unique_ptr<avifImage, decltype(&avifImageDestroy)> image(avifImageCreate(32, 32, 8, AVIF_PIXEL_FORMAT_YUV444),
                                                                  avifImageDestroy);
    avifRGBImage rgb;
    avifRGBImageSetDefaults(&rgb, image.get());
    rgb.format = AVIF_RGB_FORMAT_RGB;
    rgb.pixels = pic.pixels.data();
    rgb.rowBytes = 32 * 3;
    EXPECT_EQ(avifImageRGBToYUV(image.get(), &rgb), AVIF_RESULT_OK);
    EXPECT_EQ(avifEncoderAddImage(encoder.get(), image.get(), 1, AVIF_ADD_IMAGE_FLAG_NONE), AVIF_RESULT_OK);
  }
  avifRWData out = AVIF_DATA_EMPTY;
  EXPECT_EQ(avifEncoderFinish(encoder.get(), &out), AVIF_RESULT_OK);
  std::string bytes(reinterpret_cast<const char*>(out.data), out.size);
  avifRWDataFree(&out);
  return bytes;
}

}  // namespace

// The first frame of an animation is the picture a viewer shows first: the
// whole canvas, the frame at its place and the margins transparent.
TEST(PicturePages, AnAnimationStartsOnItsWholeCanvas) {
  TempDir dir;
  fs::create_directories(dir / "out");
  const fs::path webp = dir / "sticker.webp", gif = dir / "sticker.gif";
  write_file(webp, animated_webp(120, 80, {{10, 10, 31, 61, {255, 0, 0, 255}}, {50, 30, 20, 20, {0, 0, 255, 255}}}));
  magick("-dispose none -delay 10 -page 120x80+10+10 -size 31x61 xc:red -page +50+30 -size 20x20 xc:blue -loop 0 OUT",
         gif);
  struct Case {
    ImageFormat format;
    std::optional<std::array<int, 3>> margin;  // the colour of a flattened margin; none where it stays transparent
  };
  for (const fs::path& input : {webp, gif})
    for (const Case& c : {Case{ImageFormat::Png, std::nullopt}, Case{ImageFormat::Webp, std::nullopt},
                          Case{ImageFormat::Jpg, std::array<int, 3>{255, 255, 255}}}) {
      SCOPED_TRACE(input.filename().string() + " to " + std::string(image_format_extension(c.format)));
      auto out = run_image_job({input}, dir / "out", ImageOptions{.format = c.format}, {}, {});
      ASSERT_TRUE(out) << out.error().text();
      auto pic = decode_picture_file(out->front());
      ASSERT_TRUE(pic) << pic.error().text();
      EXPECT_EQ(pic->width, 120u);
      EXPECT_EQ(pic->height, 80u);
      EXPECT_TRUE(near_colour(colour_at(*pic, 25, 40), std::array<int, 3>{255, 0, 0}, 8));
      if (c.margin) {
        EXPECT_TRUE(near_colour(colour_at(*pic, 2, 2), *c.margin, 8));
      } else {
        ASSERT_EQ(pic->channels, 4u);
        EXPECT_EQ(pic->pixels[(2 * 120 + 2) * 4 + 3], 0);
        EXPECT_EQ(pic->pixels[(40 * 120 + 25) * 4 + 3], 255);
      }
    }
  // Every frame is drawn over the ones before, each on the canvas.
  const auto frames = all_pages(webp);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(colour_at(frames[1].picture, 25, 40), (std::array<int, 3>{255, 0, 0}));
  EXPECT_EQ(colour_at(frames[1].picture, 55, 35), (std::array<int, 3>{0, 0, 255}));
}

TEST(PicturePages, EveryPageAndFrameBecomesAPdfPageInOrder) {
  TempDir dir;
  fs::create_directories(dir / "out");
  // Three scanned pages of their own sizes and resolutions.
  const fs::path scan = dir / "scan.tiff";
  write_tiff(scan, {{200, 100, 100, {255, 0, 0}}, {150, 300, 300, {0, 255, 0}}, {96, 48, 0, {0, 0, 255}}});
  const std::vector<std::string> scan_pages = {"144 x 72", "36 x 72", "72 x 36"};
  const fs::path gif = dir / "moving.gif", webp = dir / "moving.webp";
  magick("-delay 10 -size 60x40 xc:red xc:lime xc:blue -loop 0 OUT", gif);
  magick("-delay 10 -size 60x40 xc:red xc:lime xc:blue -loop 0 OUT", webp);

  const auto pages = all_pages(scan);
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_EQ(colour_at(pages[0].picture, 5, 5), (std::array<int, 3>{255, 0, 0}));
  EXPECT_EQ(colour_at(pages[1].picture, 5, 5), (std::array<int, 3>{0, 255, 0}));
  EXPECT_EQ(pages[1].picture.width, 150u);
  EXPECT_EQ(colour_at(pages[2].picture, 5, 5), (std::array<int, 3>{0, 0, 255}));
  for (const auto& file : {gif, webp}) {
    const auto frames = all_pages(file);
    ASSERT_EQ(frames.size(), 3u) << file;
    EXPECT_TRUE(near_colour(colour_at(frames[2].picture, 30, 20), std::array<int, 3>{0, 0, 255}, 8)) << file;
  }

  // The PDF tool's Images to PDF and the image tool's PDF, one file and combined.
  auto from_images = parse_pdf_options({{"op", "fromImages"}});
  ASSERT_TRUE(from_images);
  auto joined = run_pdf_operation({scan}, dir / "out", *from_images, {}, {});
  ASSERT_TRUE(joined) << joined.error().text();
  EXPECT_EQ(pdf_page_sizes(joined->front()), scan_pages);
  auto each = run_image_job({scan}, dir / "out", ImageOptions{.format = ImageFormat::Pdf}, {}, {});
  ASSERT_TRUE(each) << each.error().text();
  ASSERT_EQ(each->size(), 1u);
  EXPECT_EQ(pdf_page_sizes(each->front()), scan_pages);

  std::vector<std::string> nine = scan_pages;
  for (int k = 0; k < 6; ++k) nine.push_back("45 x 30");
  auto combined = run_image_job({scan, gif, webp}, dir / "out",
                                ImageOptions{.format = ImageFormat::Pdf, .pdf_mode = PdfMode::Combined}, {}, {});
  ASSERT_TRUE(combined) << combined.error().text();
  EXPECT_EQ(pdf_page_sizes(combined->front()), nine);
  auto all = run_pdf_operation({scan, gif, webp}, dir / "out", *from_images, {}, {});
  ASSERT_TRUE(all) << all.error().text();
  EXPECT_EQ(pdf_page_sizes(all->front()), nine);

  // A format of one picture takes the first page.
  auto png = run_image_job({scan}, dir / "out", ImageOptions{.format = ImageFormat::Png}, {}, {});
  ASSERT_TRUE(png) << png.error().text();
  auto first = decode_picture_file(png->front());
  ASSERT_TRUE(first) << first.error().text();
  EXPECT_EQ(first->width, 200u);
  EXPECT_EQ(colour_at(*first, 5, 5), (std::array<int, 3>{255, 0, 0}));
}

// A scan whose second page is cut off is damaged, not a scan of one page:
// the job fails and writes nothing.
TEST(PicturePages, ACutOffLaterPageFailsTheJob) {
  TempDir dir;
  fs::create_directories(dir / "out");
  const fs::path scan = dir / "scan.tiff";
  write_tiff(scan, {{200, 100, 100, {255, 0, 0}}, {150, 300, 300, {0, 255, 0}}});
  // The first directory's link to the second, then the file cut inside it.
  std::string bytes = read_file(scan);
  const auto le = [&](size_t at, int n) {
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | uint8_t(bytes[at + size_t(i)]);
    return v;
  };
  const uint32_t first = le(4, 4), second = le(first + 2 + le(first, 2) * 12, 4);
  ASSERT_GT(second, first);
  write_file(scan, bytes.substr(0, second + 2 + 12));
  auto options = parse_pdf_options({{"op", "fromImages"}});
  ASSERT_TRUE(options);
  auto joined = run_pdf_operation({scan}, dir / "out", *options, {}, {});
  ASSERT_FALSE(joined);
  EXPECT_EQ(joined.error().text(), "Unsupported or damaged file: scan.tiff is cut off or damaged");
  auto each = run_image_job({scan}, dir / "out", ImageOptions{.format = ImageFormat::Pdf}, {}, {});
  ASSERT_FALSE(each);
  EXPECT_TRUE(list_dir(dir / "out").empty());
}

// An animation cut short is damaged, not an animation of the frames left:
// every route refuses it and writes nothing. Whole, with what ordinary files
// carry past their end, it gives a page a frame.
TEST(PicturePages, ACutAnimationFailsTheJob) {
  TempDir dir;
  fs::create_directories(dir / "out");
  const fs::path gif = dir / "five.gif";
  magick("-delay 10 -size 60x40 xc:red xc:lime xc:blue xc:yellow xc:white -loop 0 OUT", gif);
  struct Case {
    const char* name;
    std::string bytes;
    const char* kind;
  };
  const Case cases[] = {
      {"five.gif", read_file(gif), "GIF"},
      {"two.png", apng_with_separate_default(), "PNG"},
      {"five.avif", avif_sequence({{200, 30, 30}, {30, 200, 30}, {30, 30, 200}, {200, 200, 30}, {30, 200, 200}}),
       "AVIF"},
  };
  const auto options = parse_pdf_options({{"op", "fromImages"}});
  ASSERT_TRUE(options);
  for (const auto& c : cases)
    for (size_t tenths : {5, 9}) {
      SCOPED_TRACE(std::string(c.name) + " cut at " + std::to_string(tenths * 10) + "%");
      const fs::path cut = dir / (std::string("cut-") + c.name);
      write_file(cut, c.bytes.substr(0, c.bytes.size() * tenths / 10));
      const std::string said = std::string("could not read the ") + c.kind + " picture: the file is cut off";
      auto pages = run_image_job({cut}, dir / "out", ImageOptions{.format = ImageFormat::Pdf}, {}, {});
      ASSERT_FALSE(pages);
      EXPECT_NE(pages.error().text().find(said), std::string::npos) << pages.error().text();
      auto first = run_image_job({cut}, dir / "out", ImageOptions{.format = ImageFormat::Png}, {}, {});
      ASSERT_FALSE(first);
      auto joined = run_pdf_operation({cut}, dir / "out", *options, {}, {});
      ASSERT_FALSE(joined);
      EXPECT_NE(joined.error().text().find(said), std::string::npos) << joined.error().text();
      EXPECT_TRUE(list_dir(dir / "out").empty());
    }
  write_file(gif, cases[0].bytes + "padding");
  EXPECT_EQ(all_pages(gif).size(), 5u);
}

// Each frame of an animation shows what the earlier ones left beneath it.
TEST(PicturePages, AnimationFramesAreDrawnOverTheEarlierOnes) {
  TempDir dir;
  const fs::path gif = dir / "partial.gif";
  magick("-dispose none -delay 10 -size 60x40 xc:red -page +10+10 -size 20x20 xc:blue -page +0+0 -size 60x40 "
         "xc:lime -loop 0 OUT",
         gif);
  const auto frames = all_pages(gif);
  ASSERT_EQ(frames.size(), 3u);
  const Picture& second = frames[1].picture;
  ASSERT_EQ(second.width, 60u);
  EXPECT_EQ(colour_at(second, 15, 15), (std::array<int, 3>{0, 0, 255}));
  EXPECT_EQ(colour_at(second, 2, 2), (std::array<int, 3>{255, 0, 0}));
  EXPECT_EQ(colour_at(second, 50, 35), (std::array<int, 3>{255, 0, 0}));
  EXPECT_EQ(colour_at(frames[2].picture, 15, 15), (std::array<int, 3>{0, 255, 0}));
}

// An APNG is read through its animation: one picture is its first frame,
// not the default picture a decoder without animation shows (which here is
// no frame of it); every frame is a page where the format takes several.
TEST(PicturePages, AnApngIsReadThroughItsAnimation) {
  TempDir dir;
  const fs::path apng = dir / "moving.png";
  write_file(apng, apng_with_separate_default());
  auto one = decode_picture_file(apng);
  ASSERT_TRUE(one) << one.error().text();
  EXPECT_EQ(colour_at(*one, 1, 1), (std::array<int, 3>{255, 0, 0}));
  const auto frames = all_pages(apng);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(colour_at(frames[0].picture, 15, 15), (std::array<int, 3>{255, 0, 0}));
  EXPECT_EQ(colour_at(frames[1].picture, 1, 1), (std::array<int, 3>{255, 0, 0}));
  EXPECT_EQ(colour_at(frames[1].picture, 15, 15), (std::array<int, 3>{0, 0, 255}));
  fs::create_directories(dir / "out");
  auto pdf = run_image_job({apng}, dir / "out", ImageOptions{.format = ImageFormat::Pdf}, {}, {});
  ASSERT_TRUE(pdf) << pdf.error().text();
  EXPECT_EQ(pdf_page_sizes(pdf->front()).size(), 2u);
}

// An AVIF image sequence is an AVIF under its own name too (".avifs"):
// one picture is its first frame, and each frame a page of a PDF.
TEST(PicturePages, AnAvifSequenceIsReadUnderItsOwnName) {
  TempDir dir;
  const fs::path avifs = dir / "clip.avifs";
  write_file(avifs, avif_sequence({{200, 30, 30}, {30, 30, 200}}));
  fs::create_directories(dir / "out");
  auto png = run_image_job({avifs}, dir / "out", ImageOptions{.format = ImageFormat::Png}, {}, {});
  ASSERT_TRUE(png) << png.error().text();
  auto first = decode_picture_file(png->front());
  ASSERT_TRUE(first) << first.error().text();
  EXPECT_TRUE(near_colour(colour_at(*first, 16, 16), std::array<int, 3>{200, 30, 30}, 12));
  for (const auto& name : {avifs, dir / "clip.avif"}) {
    SCOPED_TRACE(name.filename().string());
    if (name != avifs) fs::copy_file(avifs, name);
    auto pdf = run_image_job({name}, dir / "out", ImageOptions{.format = ImageFormat::Pdf}, {}, {});
    ASSERT_TRUE(pdf) << pdf.error().text();
    EXPECT_EQ(pdf_page_sizes(pdf->front()).size(), 2u);
  }
}

}  // namespace velk::test
