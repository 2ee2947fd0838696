// BMP pictures: Windows headers of 40 bytes and longer (V4, V5), OS/2
// headers of 12 and 64 bytes; 1-, 2-, 4- and 8-bit palettes, RLE4 and RLE8,
// 16- and 32-bit pixels with or without colour masks, 24-bit; rows bottom-up
// or top-down. Every offset and size is read from the file, so each is
// checked against its length before use.
#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "engines/picture/picture_readers.h"

namespace velk {

namespace {

AppError damaged(const char* why) { return AppError::unsupported_file(std::string("could not read the BMP picture: ") + why); }
AppError unsupported(const char* what) {
  return AppError::unsupported_file(std::string("this kind of BMP picture is not supported (") + what + ")");
}

enum : uint32_t { kRgb = 0, kRle8 = 1, kRle4 = 2, kBitfields = 3, kJpeg = 4, kPng = 5, kAlphaBitfields = 6 };
constexpr size_t kFileHeader = 14;

// One colour mask: where its bits start and how many there are.
struct Mask {
  uint32_t bits = 0;
  int shift = 0, width = 0;
  uint8_t apply(uint32_t v) const {
    if (width == 0) return 0;
    const uint32_t x = (v & bits) >> shift;
    if (width >= 8) return uint8_t(x >> (width - 8));
    const uint32_t max = (1u << width) - 1;
    return uint8_t((x * 255 + max / 2) / max);
  }
};

// A mask must be one run of set bits (or none).
bool make_mask(uint32_t bits, Mask& m) {
  m = Mask{bits, 0, 0};
  if (bits == 0) return true;
  m.shift = std::countr_zero(bits);
  m.width = std::popcount(bits);
  return (bits >> m.shift) == (uint32_t(-1) >> (32 - m.width));
}

struct Header {
  uint32_t size = 0, data_at = 0, compression = kRgb, colours = 0;
  int64_t width = 0, height = 0;  // height < 0: rows top-down
  uint16_t bits = 0;
  bool os2 = false;  // palette entries of 3 bytes
  uint32_t per_metre_x = 0, per_metre_y = 0;
};

Result<Header> read_header(std::string_view b) {
  if (b.size() < kFileHeader + 16 || !b.starts_with("BM")) return damaged("the file is too short");
  Header h;
  h.data_at = read_le32(b, 10);
  h.size = read_le32(b, 14);
  if (h.size == 12) {
    h.os2 = true;
    h.width = read_le16(b, 18);
    h.height = read_le16(b, 20);
    h.bits = read_le16(b, 24);
    return h;
  }
  if (h.size < 16) return unsupported("unknown header");
  if (h.size > b.size() - kFileHeader) return damaged("the file is too short");
  h.width = int32_t(read_le32(b, 18));
  h.height = int32_t(read_le32(b, 22));
  h.bits = read_le16(b, 28);
  // OS/2 2.x headers may stop after any field: missing ones are zero.
  const auto field = [&](size_t at) { return at + 4 <= kFileHeader + h.size ? read_le32(b, at) : 0u; };
  h.compression = field(30);
  h.per_metre_x = field(38);
  h.per_metre_y = field(42);
  h.colours = field(46);
  // In OS/2 2.x headers, 3 and 4 name Huffman and RLE24 rather than masks.
  if (h.size != 40 && h.size < 52 && h.compression >= kBitfields) return unsupported("OS/2 compression");
  if (h.size == 64 && h.compression >= kBitfields) return unsupported("OS/2 compression");
  return h;
}

// The 16- and 32-bit colour masks: in the header, after a 40-byte one, or the defaults.
Status read_masks(std::string_view b, const Header& h, Mask masks[4]) {
  uint32_t bits[4] = {0, 0, 0, 0};
  if (h.compression == kBitfields || h.compression == kAlphaBitfields) {
    const size_t at = kFileHeader + 40;
    const size_t n = h.compression == kAlphaBitfields || h.size >= 56 ? 4 : 3;
    if (at + 4 * n > b.size()) return damaged("the file is too short");
    for (size_t c = 0; c < n; ++c) bits[c] = read_le32(b, at + 4 * c);
  } else if (h.bits == 16) {
    bits[0] = 0x7C00, bits[1] = 0x03E0, bits[2] = 0x001F;  // RGB555
  } else {
    bits[0] = 0x00FF0000, bits[1] = 0x0000FF00, bits[2] = 0x000000FF, bits[3] = 0xFF000000;
  }
  for (int c = 0; c < 4; ++c) {
    if (h.bits == 16) bits[c] &= 0xFFFF;
    if (!make_mask(bits[c], masks[c])) return unsupported("unusual colour masks");
  }
  return {};
}

// RLE8 and RLE4 into one palette index per pixel, rows from the top. Pixels
// the codes skip keep index 0.
Status expand_rle(std::string_view data, const Header& h, uint32_t width, uint32_t height, std::vector<uint8_t>& out) {
  const bool four = h.compression == kRle4;
  const bool top_down = h.height < 0;
  const auto put = [&](uint32_t x, uint32_t y, uint8_t v) {
    if (x < width && y < height) out[size_t(top_down ? y : height - 1 - y) * width + x] = v;
  };
  size_t at = 0;
  uint32_t x = 0, y = 0;
  const auto cut = [] { return damaged("its compressed pixels are cut off"); };
  while (y < height) {
    if (at + 2 > data.size()) return cut();
    const uint8_t count = uint8_t(data[at]), value = uint8_t(data[at + 1]);
    at += 2;
    if (count > 0) {
      for (uint32_t k = 0; k < count; ++k, ++x) put(x, y, four ? (k % 2 ? value & 15 : value >> 4) : value);
    } else if (value == 0) {
      x = 0, ++y;
    } else if (value == 1) {
      return {};
    } else if (value == 2) {
      if (at + 2 > data.size()) return cut();
      x += uint8_t(data[at]), y += uint8_t(data[at + 1]);
      at += 2;
    } else {
      // `value` pixels stored as they are, padded to a 16-bit boundary.
      const size_t bytes = four ? (size_t(value) + 1) / 2 : value;
      if (at + bytes > data.size()) return cut();
      for (uint32_t k = 0; k < value; ++k, ++x) {
        const uint8_t v = uint8_t(data[at + (four ? k / 2 : k)]);
        put(x, y, four ? (k % 2 ? v & 15 : v >> 4) : v);
      }
      at += bytes + (bytes & 1);
    }
  }
  return {};
}

}  // namespace

std::optional<PixelDensity> bmp_density(std::string_view b) {
  auto h = read_header(b);
  if (!h || !h->per_metre_x || !h->per_metre_y) return std::nullopt;
  return PixelDensity{h->per_metre_x * kMetresPerInch, h->per_metre_y * kMetresPerInch};
}

Result<Picture> decode_bmp(std::string_view b) {
  VELK_TRY_ASSIGN(h, read_header(b));
  const uint16_t bits = h.bits;
  const uint32_t c = h.compression;
  const bool rle = c == kRle8 || c == kRle4;
  if (c == kJpeg || c == kPng) return unsupported("JPEG or PNG inside a BMP file");
  const bool known = (c == kRgb && (bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16 || bits == 24 ||
                                    bits == 32)) ||
                     (c == kRle8 && bits == 8) || (c == kRle4 && bits == 4) ||
                     ((c == kBitfields || c == kAlphaBitfields) && (bits == 16 || bits == 32));
  if (!known) return unsupported("unknown compression or bit count");
  if (h.os2 && !(bits == 1 || bits == 4 || bits == 8 || bits == 24)) return unsupported("unknown bit count");
  if (h.width <= 0 || h.height == 0 || h.height == INT32_MIN) return damaged("its size is not valid");
  const uint32_t width = uint32_t(h.width);
  const uint32_t height = uint32_t(h.height < 0 ? -h.height : h.height);
  const bool paletted = bits <= 8;
  Mask masks[4];
  if (bits == 16 || bits == 32) VELK_TRY(read_masks(b, h, masks));
  // 32-bit pixels always get alpha (opaque when the masks have none).
  const uint32_t channels = masks[3].width > 0 || bits == 32 ? 4 : 3;
  // RLE codes expand to one palette index a pixel first.
  VELK_TRY(check_decoded_size(width, height, channels, rle ? uint64_t(width) * height : 0));

  uint8_t palette[256][3] = {};
  uint32_t colours = 0;
  if (paletted) {
    const uint32_t most = 1u << bits;
    colours = h.colours == 0 || h.colours > most ? most : h.colours;
    const size_t entry = h.os2 ? 3 : 4;
    const size_t at = kFileHeader + h.size;
    // Short tables are common in OS/2 files: what lies before the pixels counts.
    if (h.os2 && h.data_at > at && h.data_at < b.size()) colours = std::min<uint32_t>(colours, (h.data_at - at) / 3);
    if (at > b.size() || (b.size() - at) / entry < colours) return damaged("its colour table is cut off");
    for (uint32_t i = 0; i < colours; ++i) {
      palette[i][0] = uint8_t(b[at + i * entry + 2]);
      palette[i][1] = uint8_t(b[at + i * entry + 1]);
      palette[i][2] = uint8_t(b[at + i * entry]);
    }
  }
  if (h.data_at > b.size()) return damaged("its pixels are cut off");
  const std::string_view data = b.substr(h.data_at);

  Picture pic;
  pic.width = width;
  pic.height = height;
  pic.channels = channels;
  const auto colour = [&](uint8_t i, uint8_t* dst) -> Status {
    if (i >= colours) return damaged("a pixel names a colour outside its table");
    std::memcpy(dst, palette[i], 3);
    return {};
  };

  if (rle) {
    std::vector<uint8_t> indexes(size_t(width) * height, 0);
    VELK_TRY(expand_rle(data, h, width, height, indexes));
    pic.pixels.resize(pic.row_bytes() * height);
    for (size_t i = 0; i < indexes.size(); ++i) VELK_TRY(colour(indexes[i], &pic.pixels[i * 3]));
    return pic;
  }

  const size_t stride = (size_t(bits) * width + 31) / 32 * 4;
  if (data.size() / stride < height) return damaged("its pixels are cut off");
  pic.pixels.resize(pic.row_bytes() * height);
  bool any_alpha = false;
  for (uint32_t y = 0; y < height; ++y) {
    // Rows are stored bottom-up unless the height is negative.
    const uint32_t file_row = h.height > 0 ? height - 1 - y : y;
    const auto* src = reinterpret_cast<const unsigned char*>(data.data() + file_row * stride);
    uint8_t* dst = pic.pixels.data() + size_t(y) * pic.row_bytes();
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t* px = dst + size_t(x) * channels;
      if (paletted) {
        const size_t bit = size_t(x) * bits;
        const uint8_t i = uint8_t((src[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1));
        VELK_TRY(colour(i, px));
      } else if (bits == 24) {
        px[0] = src[x * 3 + 2], px[1] = src[x * 3 + 1], px[2] = src[x * 3];
      } else {
        const uint32_t v = bits == 16 ? uint32_t(src[x * 2]) | uint32_t(src[x * 2 + 1]) << 8
                                      : uint32_t(src[x * 4]) | uint32_t(src[x * 4 + 1]) << 8 |
                                            uint32_t(src[x * 4 + 2]) << 16 | uint32_t(src[x * 4 + 3]) << 24;
        for (int k = 0; k < 3; ++k) px[k] = masks[k].apply(v);
        if (channels == 4) {
          px[3] = masks[3].width > 0 ? masks[3].apply(v) : 255;
          any_alpha |= px[3] != 0;
        }
      }
    }
  }
  // Many writers leave the alpha of every pixel at zero: such a picture is
  // opaque, not invisible.
  if (channels == 4 && !any_alpha) {
    for (size_t i = 3; i < pic.pixels.size(); i += 4) pic.pixels[i] = 255;
  }
  return pic;
}

}  // namespace velk
