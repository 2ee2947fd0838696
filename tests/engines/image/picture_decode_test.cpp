// The picture decoder: every format and layout it reads, by content before
// name, and the refusals of damaged or oversized files.
#include <gtest/gtest.h>
#include <zlib.h>

#include "engines/image/image_fixtures.h"
#include "engines/picture/image_decode.h"
#include "sandbox/memory_budget.h"
#include "support/test_support.h"

namespace velk::test {

namespace {

std::string le32(uint32_t v) { return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }
std::string le16(uint16_t v) { return {char(v), char(v >> 8)}; }

// A BMP file with a 40-byte header; `pixels` as stored (bottom-up rows).
std::string bmp(int32_t w, int32_t h, uint16_t bits, uint32_t compression, const std::string& palette,
                const std::string& pixels) {
  const uint32_t data_at = 54 + uint32_t(palette.size());
  std::string s = "BM" + le32(data_at + uint32_t(pixels.size())) + le32(0) + le32(data_at);
  s += le32(40) + le32(uint32_t(w)) + le32(uint32_t(h)) + le16(1) + le16(bits) + le32(compression);
  s += le32(uint32_t(pixels.size())) + le32(2835) + le32(2835) + le32(uint32_t(palette.size() / 4)) + le32(0);
  return s + palette + pixels;
}

uint32_t crc32(std::string_view bytes) {
  uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : bytes) {
    c ^= b;
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
  }
  return ~c;
}

// An RGB TIFF of Deflate strips of 16 rows with its directory first, as
// scanners write it, so a cut leaves the directory and some strips whole.
std::string deflate_strip_tiff(uint16_t w, uint16_t h) {
  constexpr uint32_t kRows = 16;
  const uint32_t strips = (h + kRows - 1) / kRows;
  std::vector<std::string> data;
  uint32_t noise = 1;
  for (uint32_t s = 0; s < strips; ++s) {
    std::string raw;
    for (uint32_t y = s * kRows; y < std::min<uint32_t>(h, (s + 1) * kRows); ++y)
      for (uint32_t x = 0; x < w; ++x) {
        noise = noise * 1103515245u + 12345u;
        raw += {char(x + y), char(y), char(noise >> 24)};
      }
    uLongf n = compressBound(uLong(raw.size()));
    std::string z(n, '\0');
    compress2(reinterpret_cast<Bytef*>(z.data()), &n, reinterpret_cast<const Bytef*>(raw.data()), uLong(raw.size()), 6);
    z.resize(n);
    data.push_back(std::move(z));
  }
  const auto entry = [](uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
    return le16(tag) + le16(type) + le32(count) + le32(value);
  };
  const uint32_t bits_at = 8 + 2 + 10 * 12 + 4, offsets_at = bits_at + 6, counts_at = offsets_at + 4 * strips;
  uint32_t at = counts_at + 4 * strips;
  std::string offsets, counts, body;
  for (const auto& d : data) {
    offsets += le32(at), counts += le32(uint32_t(d.size())), body += d;
    at += uint32_t(d.size());
  }
  std::string t = std::string("II*\0", 4) + le32(8) + le16(10);
  t += entry(256, 3, 1, w) + entry(257, 3, 1, h) + entry(258, 3, 3, bits_at) + entry(259, 3, 1, 8) +
       entry(262, 3, 1, 2) + entry(273, 4, strips, offsets_at) + entry(277, 3, 1, 3) + entry(278, 3, 1, kRows) +
       entry(279, 4, strips, counts_at) + entry(284, 3, 1, 1);
  return t + le32(0) + le16(8) + le16(8) + le16(8) + offsets + counts + body;
}

std::vector<uint8_t> pixel(const Picture& p, uint32_t x, uint32_t y) {
  const auto* at = p.pixels.data() + size_t(y) * p.row_bytes() + size_t(x) * p.channels;
  return {at, at + p.channels};
}

}  // namespace

TEST(PictureDecode, ReadsEachFormatAndLayoutByContent) {
  TempDir dir;
  struct Case {
    std::string make;  // ImageMagick arguments writing OUT
    std::string name;
    uint32_t channels;
    std::vector<uint8_t> top_left, bottom_left;
  };
  const std::string two_rows = "-size 3x1 xc:'#FF0000' -size 3x1 xc:'#0000FF' -append";
  const std::vector<Case> cases = {
      {two_rows + " PNG24:OUT", "a.png", 3, {255, 0, 0}, {0, 0, 255}},
      {"-size 3x2 xc:'#808080' -type Grayscale PNG:OUT", "g.png", 1, {128}, {128}},
      {"-size 3x2 xc:'rgba(128,128,128,0.5)' -type GrayscaleAlpha PNG:OUT", "ga.png", 4, {128, 128, 128, 128},
       {128, 128, 128, 128}},
      {two_rows + " -depth 16 PNG48:OUT", "deep.png", 3, {255, 0, 0}, {0, 0, 255}},
      {"-size 3x2 xc:none -fill red -draw 'point 0,0' PNG8:OUT", "pal.png", 4, {255, 0, 0, 255}, {0, 0, 0, 0}},
      {two_rows + " -define webp:lossless=true WEBP:OUT", "a.webp", 3, {255, 0, 0}, {0, 0, 255}},
      {"-size 3x2 xc:'rgba(0,255,0,0.5)' -define webp:lossless=true WEBP:OUT", "t.webp", 4, {0, 255, 0, 128},
       {0, 255, 0, 128}},
      {two_rows + " BMP3:OUT", "a.bmp", 3, {255, 0, 0}, {0, 0, 255}},
      {"-size 3x1 xc:'rgba(255,0,0,0.5)' -size 3x1 xc:'#0000FF' -append BMP:OUT", "alpha.bmp", 4,
       {255, 0, 0, 128}, {0, 0, 255, 255}},
      // The BMP forms ordinary programs write: RLE8, 16-bit masks, 1- and
      // 4-bit palettes, V5 and OS/2 headers.
      {two_rows + " -type Palette -compress RLE BMP3:OUT", "rle8.bmp", 3, {255, 0, 0}, {0, 0, 255}},
      {two_rows + " -define bmp:subtype=RGB565 BMP:OUT", "565.bmp", 3, {255, 0, 0}, {0, 0, 255}},
      {two_rows + " -define bmp:subtype=RGB555 BMP:OUT", "555.bmp", 3, {255, 0, 0}, {0, 0, 255}},
      {two_rows + " -type Palette BMP3:OUT", "1bit.bmp", 3, {255, 0, 0}, {0, 0, 255}},
      {two_rows + " -fill '#00FF00' -draw 'point 1,0' -type Palette BMP3:OUT", "4bit.bmp", 3, {255, 0, 0}, {0, 0, 255}},
      {two_rows + " -type Palette BMP:OUT", "v5-1bit.bmp", 3, {255, 0, 0}, {0, 0, 255}},
      {two_rows + " -type Palette BMP2:OUT", "os2-1bit.bmp", 3, {255, 0, 0}, {0, 0, 255}},
      {two_rows + " -type TrueColor BMP2:OUT", "os2-24bit.bmp", 3, {255, 0, 0}, {0, 0, 255}},
      {two_rows + " -quality 100 JPEG:OUT", "a.jpg", 3, {254, 0, 0}, {0, 0, 254}},
      // Content first: a JPEG named .png and a PNG with no extension.
      {two_rows + " -quality 100 JPEG:OUT", "really-jpeg.png", 3, {254, 0, 0}, {0, 0, 254}},
      {two_rows + " PNG24:OUT", "noext", 3, {255, 0, 0}, {0, 0, 255}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto out = dir / c.name;
    std::string cmd = "convert " + c.make;
    cmd.replace(cmd.find("OUT"), 3, shell_quote(out.string()));
    ASSERT_EQ(run_shell(cmd).exit_code, 0) << cmd;
    auto pic = decode_picture_file(out);
    ASSERT_TRUE(pic) << pic.error().text();
    EXPECT_EQ(pic->channels, c.channels);
    ASSERT_EQ(pic->width, 3u);
    ASSERT_EQ(pic->height, 2u);
    ASSERT_EQ(pic->pixels.size(), pic->row_bytes() * 2);
    // JPEG is lossy: allow a little.
    const auto near = [](std::vector<uint8_t> a, std::vector<uint8_t> b) {
      if (a.size() != b.size()) return false;
      for (size_t i = 0; i < a.size(); ++i) {
        if (std::abs(int(a[i]) - int(b[i])) > 3) return false;
      }
      return true;
    };
    EXPECT_TRUE(near(pixel(*pic, 0, 0), c.top_left));
    EXPECT_TRUE(near(pixel(*pic, 2, 1), c.bottom_left));
  }
}

// BMP forms no common tool here writes, built byte by byte: 3 x 2 pictures
// whose top row is red and bottom row blue unless said otherwise.
TEST(PictureDecode, ReadsRareBmpForms) {
  const std::string blue_red = le32(0x000000FF) + le32(0x00FF0000);  // palette entries B G R 0
  const std::string four = blue_red + le32(0x0000FF00) + le32(0x00FFFFFF);
  // The masks of ARGB1555 and of 32-bit pixels stored R G B X.
  const std::string argb1555 = le32(0x7C00) + le32(0x03E0) + le32(0x001F) + le32(0x8000);
  const std::string rgbx = le32(0x000000FF) + le32(0x0000FF00) + le32(0x00FF0000);
  const auto rows = [](std::string bottom, std::string top) { return bottom + top; };
  struct Case {
    std::string name, bytes;
    uint32_t channels;
    std::vector<uint8_t> top_left, bottom_right;
  };
  const std::vector<Case> cases = {
      // RLE4: a run of index 0, end of line, three stored nibbles of index 1, end of picture.
      {"rle4", bmp(3, 2, 4, 2, blue_red, std::string("\x03\x00\x00\x00\x00\x03\x11\x10\x00\x01", 10)), 3,
       {255, 0, 0}, {0, 0, 255}},
      // RLE8 whose delta jumps over the bottom row: skipped pixels take index 0.
      {"rle8-delta", bmp(3, 2, 8, 1, blue_red, std::string("\x00\x02\x00\x01\x01\x01\x00\x01", 8)), 3,
       {255, 0, 0}, {0, 0, 255}},
      // 2-bit palette: indexes 1 1 1 on top, 0 0 0 below.
      {"2bit", bmp(3, 2, 2, 0, four, rows(std::string(4, '\0'), std::string("\x54\0\0\0", 4))), 3, {255, 0, 0},
       {0, 0, 255}},
      // Top-down 24-bit rows: the first stored row is the top one.
      {"top-down", bmp(3, -2, 24, 0, "", std::string("\0\0\xff\0\0\xff\0\0\xff\0\0\0", 12) +
                                             std::string("\xff\0\0\xff\0\0\xff\0\0\0\0\0", 12)),
       3, {255, 0, 0}, {0, 0, 255}},
      // ARGB1555: the top row opaque red, the bottom row transparent blue.
      {"argb1555", bmp(3, 2, 16, 6, argb1555, rows(std::string("\x1f\x00\x1f\x00\x1f\x00\0\0", 8),
                                                   std::string("\x00\xfc\x00\xfc\x00\xfc\0\0", 8))),
       4, {255, 0, 0, 255}, {0, 0, 255, 0}},
      // 32-bit masks in R G B order without alpha: opaque.
      {"rgbx", bmp(3, 2, 32, 3, rgbx, rows(std::string("\0\0\xff\0\0\0\xff\0\0\0\xff\0", 12),
                                           std::string("\xff\0\0\0\xff\0\0\0\xff\0\0\0", 12))),
       4, {255, 0, 0, 255}, {0, 0, 255, 255}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto pic = decode_picture(c.bytes, c.name + ".bmp");
    ASSERT_TRUE(pic) << pic.error().text();
    ASSERT_EQ(pic->width, 3u);
    ASSERT_EQ(pic->height, 2u);
    EXPECT_EQ(pic->channels, c.channels);
    EXPECT_EQ(pixel(*pic, 0, 0), c.top_left);
    EXPECT_EQ(pixel(*pic, 2, 1), c.bottom_right);
  }
}

TEST(PictureDecode, RefusesDamagedOddAndOversizedFiles) {
  TempDir dir;
  ASSERT_EQ(run_shell("convert -size 40x30 xc:red PNG24:" + shell_quote((dir / "ok.png").string())).exit_code, 0);
  const std::string png = read_file(dir / "ok.png");
  ASSERT_EQ(run_shell("convert -size 300x200 plasma:red-blue -quality 92 JPEG:" + shell_quote((dir / "ok.jpg").string())).exit_code, 0);
  const std::string jpeg = read_file(dir / "ok.jpg");
  // A PNG whose header declares 60000 x 60000: refused before any pixel is read.
  std::string huge = png;
  const std::string side = {char(0), char(0), char(0xEA), char(0x60)};
  huge.replace(16, 4, side);
  huge.replace(20, 4, side);
  const uint32_t crc = crc32(std::string_view(huge).substr(12, 17));
  huge.replace(29, 4, std::string{char(crc >> 24), char(crc >> 16), char(crc >> 8), char(crc)});
  const std::string pixel24(4, '\x7f');  // one padded row of one pixel
  // libtiff's readers go on past a strip they cannot read, repeating the
  // last row decoded: the picture must fail instead.
  const std::string strips = deflate_strip_tiff(240, 320);
  const auto cut_at = [&](int percent) { return strips.substr(0, strips.size() * size_t(percent) / 100); };
  struct Case {
    std::string bytes, name, expect;
  };
  const std::vector<Case> cases = {
      {png.substr(0, png.size() / 2), "cut.png", "could not read the PNG picture"},
      {"RIFF\x10\0\0\0WEBPjunkjunkjunk", "junk.webp", "could not read the WebP picture"},
      {"not a picture at all", "notes.webp", "could not read the WebP picture"},
      {"not a picture at all", "notes.txt", "not a picture"},
      {"", "empty.png", "could not read the PNG picture"},
      {"\xFF\xD8\xFF\xE0 junk", "junk.jpg", "could not read the JPEG picture"},
      // libjpeg fills in grey for what is missing and only warns.
      {jpeg.substr(0, jpeg.size() / 3), "cut.jpg", "could not read the JPEG picture: the file is cut off"},
      {jpeg, "whole.jpg", ""},
      {strips, "whole.tif", ""},
      {cut_at(25), "photo.tif", "Unsupported or damaged file: photo.tif is cut off or damaged"},
      {cut_at(50), "scan.tiff", "Unsupported or damaged file: scan.tiff is cut off or damaged"},
      {cut_at(90), "photo.tif", "Unsupported or damaged file: photo.tif is cut off or damaged"},
      {huge, "huge.png", "too large"},
      {bmp(1, 1, 24, 0, "", pixel24), "one.bmp", ""},
      {bmp(1, 100000, 24, 0, "", pixel24), "tall.bmp", "cut off"},
      {bmp(70000, 70000, 24, 0, "", pixel24), "wide.bmp", "too large"},
      {bmp(1, 1, 16, 0, "", pixel24), "555.bmp", ""},
      {bmp(1, 1, 4, 0, le32(0), pixel24), "16colours.bmp", "outside its table"},
      // RLE: codes that stop before the last row, an index past a short
      // table, a huge declared size (refused before anything is allocated).
      {bmp(2, 2, 8, 1, le32(0), std::string("\x02\x00\x00\x00", 4)), "cut.bmp", "compressed pixels are cut off"},
      {bmp(2, 2, 8, 1, le32(0), std::string("\x02\x00\x00\x02\x01", 5)), "delta.bmp", "cut off"},
      {bmp(8, 1, 8, 1, le32(0), std::string("\x00\x05\x00\x00", 4)), "absolute.bmp", "cut off"},
      {bmp(2, 1, 4, 2, le32(0), std::string("\x02\x01\x00\x01", 4)), "rle4-index.bmp", "outside its table"},
      {bmp(70000, 70000, 8, 1, le32(0), std::string("\x00\x01", 2)), "huge-rle.bmp", "too large"},
      {bmp(1, 1, 8, 1, "", pixel24), "no-table.bmp", "colour table is cut off"},
      {bmp(1, 1, 24, 4, "", pixel24), "jpeg-inside.bmp", "not supported"},
      {bmp(1, 1, 32, 3, le32(0x00FF00FF) + le32(0x0000FF00) + le32(0x00FF0000), pixel24), "masks.bmp",
       "unusual colour masks"},
      {bmp(1, 1, 8, 0, le32(0x00FF0000), pixel24.substr(0, 1) + std::string(3, '\0')), "index.bmp",
       "outside its table"},
      {bmp(0, 1, 24, 0, "", pixel24), "zero.bmp", "not valid"},
      {bmp(1, 1, 24, 0, "", "").substr(0, 30), "short.bmp", "too short"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto pic = decode_picture(c.bytes, c.name);
    if (c.expect.empty()) {
      EXPECT_TRUE(pic) << pic.error().text();
      continue;
    }
    ASSERT_FALSE(pic);
    EXPECT_EQ(pic.error().kind(), AppError::Kind::UnsupportedFile);
    EXPECT_NE(pic.error().text().find(c.expect), std::string::npos) << pic.error().text();
  }
  // An 8-bit palette picture of two rows, stored bottom-up with padded rows.
  const std::string palette = le32(0x000000FF) + le32(0x00FF0000);  // blue, red (as B G R 0)
  const std::string rows = std::string{1, 1, 1, 0} + std::string{0, 0, 0, 0};
  auto pal = decode_picture(bmp(3, 2, 8, 0, palette, rows), "p.bmp");
  ASSERT_TRUE(pal) << pal.error().text();
  EXPECT_EQ(pixel(*pal, 0, 0), (std::vector<uint8_t>{0, 0, 255}));
  EXPECT_EQ(pixel(*pal, 2, 1), (std::vector<uint8_t>{255, 0, 0}));

  auto missing = decode_picture_file(dir / "gone.png");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), AppError::Kind::FileNotFound);
}

// libjpeg decodes a JPEG whose compressed data is damaged to the end with
// blocks of grey or guesses, and says so only in warnings: a file cut in
// half that still ends with its end marker, or with a run of zeros in its
// middle, is refused however it was written; the same files whole read.
TEST(PictureDecode, RefusesAJpegWhoseDataTheDecoderFoundDamaged) {
  TempDir dir;
  struct Kind {
    const char* name;
    const char* options;
  };
  const Kind kinds[] = {
      {"baseline.jpg", "-quality 90"},
      {"progressive.jpg", "-quality 90 -interlace Plane"},
      {"full-colour.jpg", "-quality 95 -sampling-factor 1x1"},
      {"grey.jpg", "-quality 90 -colorspace Gray"},
  };
  const std::string damaged = "could not read the JPEG picture: its data is damaged or cut short";
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.name);
    const std::filesystem::path path = dir / k.name;
    ASSERT_EQ(run_shell("convert -size 400x300 -seed 7 plasma:fractal " + std::string(k.options) + " JPEG:" +
                        shell_quote(path.string()))
                  .exit_code,
              0);
    const std::string whole = read_file(path);
    ASSERT_GT(whole.size(), 8192u);
    const size_t mid = whole.size() / 2;
    const std::string half_with_end = whole.substr(0, mid) + "\xFF\xD9";
    const std::string zeroed = whole.substr(0, mid) + std::string(1024, '\0') + whole.substr(mid + 1024);
    EXPECT_TRUE(decode_picture(whole, k.name).ok());
    for (const auto& [bytes, what] : {std::pair{half_with_end, "half with its end marker"}, {zeroed, "1 KB zeroed"}}) {
      SCOPED_TRACE(what);
      auto pic = decode_picture(bytes, k.name);
      ASSERT_FALSE(pic);
      EXPECT_EQ(pic.error().kind(), AppError::Kind::UnsupportedFile);
      EXPECT_NE(pic.error().text().find(damaged), std::string::npos) << pic.error().text();
    }
  }
}

// Within a job of 128 MB, pictures whose header already tells that they
// cannot be read in it are refused before their pixels are allocated: by
// what the decoder itself holds beside the picture, and, for data that
// cannot be compressed, by its length.
TEST(PictureDecode, RefusesFromTheHeaderWithinAJobsMemory) {
  TempDir dir;
  const auto made = [&](const std::string& args, const std::string& name) {
    magick(args + " OUT", dir / name);
    return read_file(dir / name);
  };
  // A progressive JPEG keeps every coefficient at full size while it decodes:
  // 5000 x 5000 in colour is 75 MB of pixels and 75 MB of coefficients.
  std::string progressive = made("-size 16x16 xc:red -sampling-factor 2x2 -interlace Plane", "p.jpg");
  const size_t sof = progressive.find("\xFF\xC2");
  ASSERT_NE(sof, std::string::npos);
  progressive.replace(sof + 5, 4, std::string{char(5000 >> 8), char(5000 & 0xFF), char(5000 >> 8), char(5000 & 0xFF)});
  // A lossless WebP is decoded whole into ARGB first: 75 MB and 100 MB.
  std::string lossless = made("-size 16x16 xc:red -define webp:lossless=true", "l.webp");
  ASSERT_EQ(lossless.substr(12, 4), "VP8L");
  const uint32_t sides = 4999u | 4999u << 14;
  lossless.replace(21, 4, std::string{char(sides), char(sides >> 8), char(sides >> 16), char(sides >> 24)});
  // RLE codes expand to an index a pixel before the colours: 36 + 108 MB.
  const std::string rle = bmp(6000, 6000, 8, 1, le32(0), std::string("\x00\x01", 2));
  struct Case {
    std::string bytes, name, expect;
  };
  const std::string budget = "the file needs more memory than one job may use";
  const std::vector<Case> cases = {
      {progressive, "p.jpg", budget},
      {lossless, "l.webp", budget},
      {rle, "rle.bmp", budget},
      {tiff_declaring(16000, 16000), "declared.tif", budget},
      // Within the limit, uncompressed rows the file does not hold.
      {tiff_declaring(3000, 3000), "short.tif", "short.tif is cut off or damaged"},
  };
  MemoryPool pool(uint64_t(128) << 20);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    JobMemory account(pool, {});
    const JobMemoryScope scope(account);
    auto pic = decode_picture(c.bytes, c.name);
    EXPECT_NE(pic ? std::string("decoded") : pic.error().text(), "decoded");
    if (!pic) {
      EXPECT_NE(pic.error().text().find(c.expect), std::string::npos) << pic.error().text();
    }
  }
}

}  // namespace velk::test
