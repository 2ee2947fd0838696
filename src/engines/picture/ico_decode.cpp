// ICO pictures: the largest entry. PNG entries go through libpng; the others
// are BMP data without a file header, twice as high (colour rows, then the
// 1-bit transparency mask), read by the BMP reader.
#include <string>

#include "engines/picture/picture_readers.h"

namespace velk {

namespace {
std::string le32(uint32_t v) { return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }
AppError damaged(const char* why) { return AppError::unsupported_file(std::string("could not read the ICO picture: ") + why); }

Result<Picture> decode_dib(std::string_view dib) {
  if (dib.size() < 40) return damaged("an entry is cut off");
  const uint32_t header = read_le32(dib, 0);
  const int32_t w = int32_t(read_le32(dib, 4));
  const int32_t h2 = int32_t(read_le32(dib, 8));
  const uint16_t bits = read_le16(dib, 14);
  uint32_t colours = read_le32(dib, 32);
  if (header < 40 || header > dib.size() || w <= 0 || h2 <= 1) return damaged("an entry's size is not valid");
  const uint32_t h = uint32_t(h2) / 2;
  if (bits <= 8 && colours == 0) colours = 1u << bits;
  const uint64_t palette = bits <= 8 ? uint64_t(colours) * 4 : 0;
  const uint64_t stride = (uint64_t(bits) * uint32_t(w) + 31) / 32 * 4;
  const uint64_t data_at = 14 + uint64_t(header) + palette;
  if (data_at - 14 > dib.size()) return damaged("an entry is cut off");
  // A BMP file of the colour rows alone.
  std::string bmp = "BM" + le32(uint32_t(14 + dib.size())) + le32(0) + le32(uint32_t(data_at));
  bmp += dib.substr(0, 8);
  bmp += le32(h);
  bmp += dib.substr(12);
  VELK_TRY_ASSIGN(pic, decode_bmp(bmp));
  if (pic.channels == 4) return pic;
  // The mask: one bit a pixel, rows bottom-up padded to 4 bytes; 1 is transparent.
  const uint64_t mask_stride = (uint64_t(w) + 31) / 32 * 4;
  const uint64_t mask_at = data_at - 14 + stride * h;
  VELK_TRY(check_decoded_size(pic.width, pic.height, 4));  // the RGBA copy beside the RGB one
  Picture rgba{pic.width, pic.height, 4, std::vector<uint8_t>(size_t(pic.width) * pic.height * 4)};
  const bool has_mask = mask_at <= dib.size() && (dib.size() - mask_at) / mask_stride >= h;
  for (uint32_t y = 0; y < pic.height; ++y)
    for (uint32_t x = 0; x < pic.width; ++x) {
      uint8_t* d = &rgba.pixels[(size_t(y) * pic.width + x) * 4];
      const uint8_t* s = &pic.pixels[(size_t(y) * pic.width + x) * 3];
      d[0] = s[0], d[1] = s[1], d[2] = s[2], d[3] = 255;
      if (has_mask) {
        const auto byte = uint8_t(dib[mask_at + (pic.height - 1 - y) * mask_stride + x / 8]);
        if (byte & (0x80 >> (x % 8))) d[3] = 0;
      }
    }
  return rgba;
}
}  // namespace

Result<Picture> decode_ico(std::string_view b) {
  if (b.size() < 6 || read_le16(b, 0) != 0 || (read_le16(b, 2) != 1 && read_le16(b, 2) != 2)) return damaged("the file is too short");
  const uint32_t count = read_le16(b, 4);
  if (count == 0 || b.size() < 6 + size_t(count) * 16) return damaged("its directory is cut off");
  // The largest entry by area (a stored 0 stands for 256).
  size_t best = 0;
  uint64_t best_area = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const size_t e = 6 + size_t(i) * 16;
    const uint64_t w = uint8_t(b[e]) ? uint8_t(b[e]) : 256, h = uint8_t(b[e + 1]) ? uint8_t(b[e + 1]) : 256;
    if (w * h > best_area) best_area = w * h, best = e;
  }
  const uint32_t size = read_le32(b, best + 8), at = read_le32(b, best + 12);
  if (at > b.size() || size > b.size() - at || size == 0) return damaged("an entry lies outside the file");
  const std::string_view entry = b.substr(at, size);
  if (entry.starts_with("\x89PNG\r\n\x1A\n")) return decode_png(entry);
  return decode_dib(entry);
}

}  // namespace velk
