// Our own BMP (24-bit, bottom-up rows padded to 4 bytes) and ICO (one
// PNG-compressed entry) writers.
#include <fmt/format.h>

#include "engines/picture/image_encode.h"

namespace velk {

namespace {
// Appends the low byte first, which is the little-endian order of BMP and ICO headers; only the
// lower 16 bits of `v` are written.
void put16(std::string& s, uint32_t v) {
  s += char(v & 0xFF);
  s += char((v >> 8) & 0xFF);
}
void put32(std::string& s, uint32_t v) {
  put16(s, v & 0xFFFF);
  put16(s, v >> 16);
}
}  // namespace

// Writes an uncompressed 24-bit BMP from an 8-bit three-channel picture: a 14-byte file header, a
// 40-byte info header (54 bytes together), then the rows.
Result<std::string> encode_bmp(const Picture& pic) {
  if (pic.channels != 3 || pic.bit_depth != 8 || pic.pixels.size() < pic.row_bytes() * pic.height)
    return AppError::message("BMP encoding failed: the picture's pixels are incomplete");
  // Each row is padded to a multiple of 4 bytes: a width of 5 gives 15 bytes, which rounds up to
  // 16.
  const uint64_t row = (uint64_t(pic.width) * 3 + 3) / 4 * 4;
  const uint64_t data = row * pic.height;
  // The bounds keep the sides within the signed 32-bit header fields and the whole file within the
  // 32-bit size field.
  if (pic.width == 0 || pic.height == 0 || pic.width > 0x7FFFFFFF || pic.height > 0x7FFFFFFF ||
      data + 54 > 0xFFFFFFFFull)
    return AppError::message("BMP encoding failed: the picture is too large for a BMP file");
  std::string out;
  out.reserve(size_t(data) + 54);
  out += "BM";
  put32(out, uint32_t(data + 54));
  put32(out, 0);
  put32(out, 54);
  put32(out, 40);  // BITMAPINFOHEADER
  put32(out, pic.width);
  put32(out, pic.height);  // positive: rows bottom-up
  put16(out, 1);
  put16(out, 24);
  put32(out, 0);  // no compression
  put32(out, uint32_t(data));
  put32(out, 3780);  // 96 dpi
  put32(out, 3780);
  put32(out, 0);
  put32(out, 0);
  // The padding at the end of `line` stays zero, because only the first width * 3 bytes are ever
  // written.
  std::string line(size_t(row), '\0');
  // Goes from the last row of the picture up to the first; `y-- > 0` reaches 0 without the
  // unsigned counter wrapping.
  for (uint32_t y = pic.height; y-- > 0;) {
    const uint8_t* s = pic.pixels.data() + pic.row_bytes() * y;
    for (uint32_t x = 0; x < pic.width; ++x, s += 3) {
      // Swaps each pixel's RGB into BMP's BGR order.
      line[x * 3] = char(s[2]);
      line[x * 3 + 1] = char(s[1]);
      line[x * 3 + 2] = char(s[0]);
    }
    out += line;
  }
  return out;
}

// Wraps the picture's PNG encoding in a one-entry ICO: a 6-byte header plus a 16-byte entry, so
// the PNG begins at offset 22.
Result<std::string> encode_ico(const Picture& pic) {
  if (pic.width < 1 || pic.width > 256 || pic.height < 1 || pic.height > 256)
    return AppError::message(fmt::format(
        "ICO encoding failed: the width and height of an icon must be 1 to 256 pixels, not {} x {}", pic.width,
        pic.height));
  VELK_TRY_ASSIGN(png, encode_png(pic));
  std::string out;
  out.reserve(png.size() + 22);
  put16(out, 0);
  put16(out, 1);  // icon
  put16(out, 1);  // one entry
  // Each side takes one byte, so 256 is stored as 0.
  out += char(pic.width == 256 ? 0 : pic.width);
  out += char(pic.height == 256 ? 0 : pic.height);
  out += char(0);  // no palette
  out += char(0);
  put16(out, 1);   // colour planes
  put16(out, 32);  // bits per pixel
  put32(out, uint32_t(png.size()));
  put32(out, 22);
  out += png;
  return out;
}

}  // namespace velk
