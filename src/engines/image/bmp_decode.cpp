// BMP pictures: uncompressed 24- and 32-bit and 8-bit palette files. Every
// offset and size is read from the file, so each is checked against its
// length before use.
#include <cstring>
#include <string>

#include "engines/image/picture_readers.h"

namespace velk {

namespace {

// Little-endian reads at an offset the caller has already checked against the length; neither
// function checks it.
uint32_t u32(std::string_view b, size_t at) {
  const auto* p = reinterpret_cast<const unsigned char*>(b.data() + at);
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t u16(std::string_view b, size_t at) {
  const auto* p = reinterpret_cast<const unsigned char*>(b.data() + at);
  return uint16_t(p[0] | p[1] << 8);
}

AppError damaged(const char* why) { return AppError::unsupported_file(std::string("could not read the BMP picture: ") + why); }

constexpr uint32_t kRgb = 0, kBitfields = 3;

}  // namespace

Result<Picture> decode_bmp(std::string_view b) {
  // 54 bytes are the 14-byte file header plus a 40-byte info header, so every fixed field read
  // below lies inside the file.
  if (b.size() < 54 || !b.starts_with("BM")) return damaged("the file is too short");
  const uint32_t data_at = u32(b, 10);
  const uint32_t header = u32(b, 14);
  // The size is at least 54 here, so size - 14 cannot wrap, and the whole info header must fit in
  // the file.
  if (header < 40 || header > b.size() - 14) {
    return AppError::unsupported_file("this kind of BMP picture is not supported (only Windows BMP files are)");
  }
  const int32_t w = int32_t(u32(b, 18));
  const int32_t h = int32_t(u32(b, 22));
  const uint16_t bits = u16(b, 28);
  const uint32_t compression = u32(b, 30);
  // Bitfields are accepted only for 32-bit pixels; 8- and 24-bit files must be uncompressed.
  const bool bitfields = compression == kBitfields && bits == 32;
  if (!(compression == kRgb || bitfields) || !(bits == 8 || bits == 24 || bits == 32)) {
    return AppError::unsupported_file(
        "this kind of BMP picture is not supported (only uncompressed 24- and 32-bit and 8-bit palette pictures are)");
  }
  // INT32_MIN is refused because negating it overflows; a negative height means the rows are
  // stored top-down.
  if (w <= 0 || h == 0 || h == INT32_MIN) return damaged("its size is not valid");
  const uint32_t width = uint32_t(w);
  const uint32_t height = uint32_t(h < 0 ? -h : h);
  if (auto size = check_decoded_size(width, height); !size) return size.error();

  // 32-bit pixels: blue, green, red and alpha bytes, or the order the masks name.
  int shift[4] = {16, 8, 0, 24};
  bool has_alpha_mask = true;
  if (bitfields) {
    // The masks follow a 40-byte header, or are its next fields in longer ones.
    const size_t masks_at = 14 + 40;
    if (b.size() < masks_at + 12) return damaged("the file is too short");
    const uint32_t masks[4] = {u32(b, masks_at), u32(b, masks_at + 4), u32(b, masks_at + 8),
                               header >= 56 && b.size() >= masks_at + 16 ? u32(b, masks_at + 12) : 0};
    has_alpha_mask = masks[3] != 0;
    for (int c = 0; c < 4; ++c) {
      if (c == 3 && !has_alpha_mask) break;
      int s = -1;
      for (int bit : {0, 8, 16, 24}) {
        // Only a mask covering one whole byte is accepted. For example, 0x00FF0000 gives shift 16,
        // while 0x0000FFF0 matches no byte and is refused.
        if (masks[c] == 0xFFu << bit) s = bit;
      }
      if (s < 0) return AppError::unsupported_file("this kind of BMP picture is not supported (unusual colour masks)");
      shift[c] = s;
    }
  }

  uint8_t palette[256][3] = {};
  uint32_t colours = 0;
  if (bits == 8) {
    colours = u32(b, 46);
    // A count of 0 or above 256 means a full 256-entry table.
    if (colours == 0 || colours > 256) colours = 256;
    const size_t at = 14 + size_t(header);
    if (at + size_t(colours) * 4 > b.size()) return damaged("its colour table is cut off");
    for (uint32_t i = 0; i < colours; ++i) {
      // Table entries are blue, green, red, reserved; they are stored here as red, green, blue.
      palette[i][0] = uint8_t(b[at + i * 4 + 2]);
      palette[i][1] = uint8_t(b[at + i * 4 + 1]);
      palette[i][2] = uint8_t(b[at + i * 4]);
    }
  }

  // Rows are padded to 4 bytes. A 24-bit row 3 pixels wide takes 72 bits, which rounds up to 96
  // bits, so 12 bytes.
  const size_t stride = (size_t(bits) * width + 31) / 32 * 4;
  // Dividing the remaining bytes by the stride, instead of multiplying the stride by the height,
  // cannot overflow and still proves the last row ends inside the file.
  if (data_at > b.size() || (b.size() - data_at) / stride < height) return damaged("its pixels are cut off");

  Picture pic;
  pic.width = width;
  pic.height = height;
  pic.channels = bits == 32 ? 4 : 3;
  pic.pixels.resize(pic.row_bytes() * height);
  bool any_alpha = false;
  for (uint32_t y = 0; y < height; ++y) {
    // Rows are stored bottom-up unless the height is negative.
    const uint32_t file_row = h > 0 ? height - 1 - y : y;
    const auto* src = reinterpret_cast<const unsigned char*>(b.data() + data_at + file_row * stride);
    uint8_t* dst = pic.pixels.data() + size_t(y) * pic.row_bytes();
    for (uint32_t x = 0; x < width; ++x) {
      if (bits == 8) {
        const uint8_t i = src[x];
        // With a short table, an index past its end is refused rather than read from the zeroed
        // rest.
        if (i >= colours) return damaged("a pixel names a colour outside its table");
        std::memcpy(dst + x * 3, palette[i], 3);
      } else if (bits == 24) {
        dst[x * 3] = src[x * 3 + 2];
        dst[x * 3 + 1] = src[x * 3 + 1];
        dst[x * 3 + 2] = src[x * 3];
      } else {
        const uint32_t v = uint32_t(src[x * 4]) | uint32_t(src[x * 4 + 1]) << 8 | uint32_t(src[x * 4 + 2]) << 16 |
                           uint32_t(src[x * 4 + 3]) << 24;
        for (int c = 0; c < 3; ++c) dst[x * 4 + c] = uint8_t(v >> shift[c]);
        dst[x * 4 + 3] = has_alpha_mask ? uint8_t(v >> shift[3]) : 255;
        any_alpha |= dst[x * 4 + 3] != 0;
      }
    }
  }
  // Many writers leave the fourth byte of 32-bit pixels at zero: such a
  // picture is opaque, not invisible.
  if (bits == 32 && !any_alpha) {
    for (size_t i = 3; i < pic.pixels.size(); i += 4) pic.pixels[i] = 255;
  }
  return pic;
}

}  // namespace velk
