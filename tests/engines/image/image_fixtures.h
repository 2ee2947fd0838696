#pragma once
// Small pictures for the image tests, made with ImageMagick or our encoders.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "engines/picture/image_encode.h"
#include "support/test_support.h"

namespace velk::test {

// Runs `convert ARGS OUT`; OUT in `args` stands for the quoted path.
inline void magick(const std::string& args, const std::filesystem::path& out) {
  std::string cmd = "convert " + args;
  cmd.replace(cmd.find("OUT"), 3, shell_quote(out.string()));
  const auto r = run_shell(cmd);
  ASSERT_EQ(r.exit_code, 0) << cmd << "\n" << r.err;
}

// A little-endian EXIF block (TIFF structure) with one directory holding
// the orientation.
inline std::string exif_with_orientation(uint16_t value) {
  std::string b("II*\0\x08\0\0\0", 8);
  b += std::string("\x01\0", 2);
  b += std::string("\x12\x01\x03\0\x01\0\0\0", 8);
  b += char(value), b += std::string("\0\0\0", 3);
  b += std::string("\0\0\0\0", 4);
  return b;
}

// `v` in `n` little-endian bytes, and one little-endian directory entry.
inline std::string exif_le(uint32_t v, int n) {
  std::string b;
  for (int i = 0; i < n; ++i) b += char(v >> (8 * i));
  return b;
}
inline std::string exif_entry(uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
  return exif_le(tag, 2) + exif_le(type, 2) + exif_le(count, 4) + exif_le(value, 4);
}

// A camera's little-endian EXIF block: its make ("VelkCam") and orientation
// 1 in the first directory, and a second directory (IFD1) pointing to the
// thumbnail JPEG `thumb`, which ends the block.
inline std::string exif_with_thumbnail(const std::string& thumb) {
  const auto le = exif_le;
  const auto entry = exif_entry;
  const uint32_t make_at = 8 + 2 + 2 * 12 + 4, ifd1 = make_at + 8, thumb_at = ifd1 + 2 + 2 * 12 + 4;
  return std::string("II*\0\x08\0\0\0", 8) + le(2, 2) + entry(0x010F, 2, 8, make_at) + entry(0x0112, 3, 1, 1) +
         le(ifd1, 4) + std::string("VelkCam\0", 8) + le(2, 2) + entry(0x0201, 4, 1, thumb_at) +
         entry(0x0202, 4, 1, uint32_t(thumb.size())) + le(0, 4) + thumb;
}

// A camera's little-endian EXIF block whose Exif directory holds the size
// it records (PixelXDimension and PixelYDimension as shorts) and a
// MakerNote of `note` bytes, as cameras keep their own previews there.
inline std::string exif_with_maker_note(uint16_t w, uint16_t h, const std::string& note) {
  const auto le = exif_le;
  const auto entry = exif_entry;
  const uint32_t make_at = 8 + 2 + 3 * 12 + 4, exif_at = make_at + 8, note_at = exif_at + 2 + 4 * 12 + 4;
  return std::string("II*\0\x08\0\0\0", 8) + le(3, 2) + entry(0x010F, 2, 8, make_at) + entry(0x0112, 3, 1, 1) +
         entry(0x8769, 4, 1, exif_at) + le(0, 4) + std::string("VelkCam\0", 8) + le(4, 2) +
         entry(0x9000, 7, 4, 0x30333230) + entry(0x927C, 7, uint32_t(note.size()), note_at) + entry(0xA002, 3, 1, w) +
         entry(0xA003, 3, 1, h) + le(0, 4) + note;
}

// The value of a tag of type short or long, count 1, in the Exif directory
// of a little-endian block; -1 when it has none.
inline long exif_directory_value(std::string_view b, uint16_t tag) {
  const auto u16 = [&](size_t at) { return uint32_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8); };
  const auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
  if (b.size() < 8) return -1;
  const auto find = [&](size_t ifd, uint16_t want) -> long {
    if (ifd + 2 > b.size()) return -1;
    for (uint32_t i = 0, n = u16(ifd); i < n && ifd + 2 + (i + 1) * 12 <= b.size(); ++i) {
      const size_t e = ifd + 2 + i * 12;
      if (u16(e) == want) return u16(e + 2) == 3 ? long(u16(e + 8)) : long(u32(e + 8));
    }
    return -1;
  };
  const long exif = find(u32(4), 0x8769);
  return exif < 0 ? -1 : find(size_t(exif), tag);
}

// A w x h picture of one colour.
inline Picture flat(uint32_t w, uint32_t h, std::vector<uint8_t> px) {
  Picture p{w, h, uint32_t(px.size()), {}};
  p.pixels.reserve(size_t(w) * h * px.size());
  for (size_t i = 0; i < size_t(w) * h; ++i) p.pixels.insert(p.pixels.end(), px.begin(), px.end());
  return p;
}

// An uncompressed RGB TIFF declaring w x h in one strip of only 8 bytes
// (136 bytes in all).
inline std::string tiff_declaring(uint16_t w, uint16_t h) {
  const auto entry = [](uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
    std::string e;
    for (uint32_t v : {uint32_t(tag) | uint32_t(type) << 16, count, value})
      e += std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    return e;
  };
  const uint32_t after_ifd = 8 + 2 + 9 * 12 + 4;  // bits per sample, then the strip
  std::string t("II*\0\x08\0\0\0\x09\0", 10);
  t += entry(256, 3, 1, w) + entry(257, 3, 1, h) + entry(258, 3, 3, after_ifd) + entry(259, 3, 1, 1) +
       entry(262, 3, 1, 2) + entry(273, 4, 1, after_ifd + 6) + entry(277, 3, 1, 3) + entry(278, 3, 1, h) +
       entry(279, 4, 1, 8);
  return t + std::string(4, '\0') + std::string("\x08\0\x08\0\x08\0", 6) + std::string(8, '\0');
}

// The colours of an upright photo's quarters: top left, top right, bottom
// left, bottom right.
inline constexpr std::array<std::array<uint8_t, 3>, 4> kQuarters = {
    {{{220, 30, 30}}, {{30, 200, 30}}, {{30, 30, 220}}, {{230, 220, 40}}}};

// A 300 x 200 landscape photo as a camera held sideways stores it: 200 x 300
// pixels with EXIF orientation 6 (shown turned a quarter clockwise).
inline std::string sideways_photo_jpeg() {
  constexpr uint32_t W = 300, H = 200;  // upright
  Picture stored{H, W, 3, std::vector<uint8_t>(size_t(W) * H * 3)};
  for (uint32_t uy = 0; uy < H; ++uy)
    for (uint32_t ux = 0; ux < W; ++ux) {
      const auto& c = kQuarters[(uy < H / 2 ? 0 : 2) + (ux < W / 2 ? 0 : 1)];
      // Upright (ux, uy) is stored a quarter turn back: at (uy, W - 1 - ux).
      std::copy(c.begin(), c.end(), &stored.pixels[(size_t(W - 1 - ux) * H + uy) * 3]);
    }
  auto jpeg = encode_jpeg(stored, 95, exif_with_orientation(6));
  EXPECT_TRUE(jpeg);
  return jpeg ? *jpeg : std::string();
}

// "W x H" of each page of a PDF, in points, as pdfinfo gives them.
inline std::vector<std::string> pdf_page_sizes(const std::filesystem::path& pdf) {
  const auto info = run_shell("pdfinfo -f 1 -l 99 " + shell_quote(pdf.string())).out;
  static const std::regex size(R"(Page +\d+ size: +([0-9.]+ x [0-9.]+) pts)");
  std::vector<std::string> out;
  for (std::sregex_iterator it(info.begin(), info.end(), size), end; it != end; ++it) out.push_back((*it)[1]);
  return out;
}

// The colour of the pixel at (x, y) of an 8-bit picture of 3 or 4 channels.
inline std::array<int, 3> colour_at(const Picture& p, uint32_t x, uint32_t y) {
  const uint8_t* px = &p.pixels[(size_t(y) * p.width + x) * p.channels];
  return {px[0], px[1], px[2]};
}

// Whether each channel of `got` is within `tolerance` of `want`.
template <typename A, typename B>
bool near_colour(const A& got, const B& want, int tolerance) {
  for (size_t c = 0; c < 3; ++c)
    if (std::abs(int(got[c]) - int(want[c])) > tolerance) return false;
  return true;
}

}  // namespace velk::test
