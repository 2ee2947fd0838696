// PNG pictures through libpng: grey, grey + alpha, RGB and RGBA at 8 or 16
// bits as stored; palettes and low-bit grey are expanded to 8 bits, a tRNS
// chunk becomes an alpha channel; the eXIf chunk is kept.
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>
#include <algorithm>

#include "engines/picture/picture_readers.h"

namespace velk {

namespace {

struct Source {
  std::string_view bytes;
  size_t pos = 0;
  char text[256] = "";
};

void read_bytes(png_structp png, png_bytep out, png_size_t n) {
  auto* s = static_cast<Source*>(png_get_io_ptr(png));
  if (n > s->bytes.size() - s->pos) png_error(png, "the file is cut off");
  std::memcpy(out, s->bytes.data() + s->pos, n);
  s->pos += n;
}
void on_error(png_structp png, png_const_charp msg) {
  auto* s = static_cast<Source*>(png_get_error_ptr(png));
  std::snprintf(s->text, sizeof s->text, "%s", msg ? msg : "damaged data");
  png_longjmp(png, 1);
}
void on_warning(png_structp, png_const_charp) {}

bool little_endian() {
  const uint16_t one = 1;
  return *reinterpret_cast<const uint8_t*>(&one) == 1;
}

enum class Run { Ok, Failed, TooLarge, Short };

// The bytes of all IDAT chunks, read from the chunk headers.
uint64_t idat_bytes(std::string_view b) {
  uint64_t total = 0;
  for (size_t at = 8; at + 12 <= b.size();) {
    const auto* p = reinterpret_cast<const unsigned char*>(b.data() + at);
    const uint64_t len = uint64_t(p[0]) << 24 | uint64_t(p[1]) << 16 | uint64_t(p[2]) << 8 | p[3];
    if (std::memcmp(p + 4, "IDAT", 4) == 0) total += std::min<uint64_t>(len, b.size() - at - 8);
    if (std::memcmp(p + 4, "IEND", 4) == 0) break;
    at += 12 + size_t(std::min<uint64_t>(len, b.size()));
  }
  return total;
}

// Deflate packs at most about 1032 bytes into one; data that could not hold
// the declared rows is refused before anything is allocated for them.
constexpr uint64_t kMaxDeflateRatio = 1032;

// The libpng calls, free of objects with destructors (errors long-jump out);
// the picture, the size check's answer and the EXIF string live in the caller's frame.
Run png_run(Source& src, Picture& pic, Status& size, std::string* exif, std::optional<PixelDensity>* density,
            std::string* icc, uint64_t* w, uint64_t* h) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &src, on_error, on_warning);
  if (!png) return Run::Failed;
  png_infop info = png_create_info_struct(png);
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return Run::Failed;
  }
  png_set_read_fn(png, &src, read_bytes);
  png_set_user_limits(png, 0x7FFFFFFF, 0x7FFFFFFF);
  png_read_info(png, info);
  png_uint_32 per_x = 0, per_y = 0;
  int unit = PNG_RESOLUTION_UNKNOWN;  // the pixels' aspect ratio only
  if (density && png_get_pHYs(png, info, &per_x, &per_y, &unit) && unit == PNG_RESOLUTION_METER)
    *density = PixelDensity{per_x * kMetresPerInch, per_y * kMetresPerInch};
  png_charp profile_name = nullptr;
  png_bytep profile = nullptr;
  png_uint_32 profile_size = 0;
  int compression = 0;
  if (icc && png_get_iCCP(png, info, &profile_name, &compression, &profile, &profile_size) && profile && profile_size)
    icc->assign(reinterpret_cast<const char*>(profile), profile_size);
  *w = png_get_image_width(png, info);
  *h = png_get_image_height(png, info);
  const int type = png_get_color_type(png, info);
  const int depth = png_get_bit_depth(png, info);
  const bool trns = png_get_valid(png, info, PNG_INFO_tRNS);
  const bool alpha = (type & PNG_COLOR_MASK_ALPHA) || trns;
  const bool colour = (type & PNG_COLOR_MASK_COLOR) != 0;
  const uint32_t channels = (colour ? 3 : 1) + (alpha ? 1 : 0);
  const uint32_t out_depth = depth == 16 ? 16 : 8;
  const uint64_t pixel_bytes = uint64_t(channels) * (out_depth / 8);
  size = check_decoded_size(*w, *h, pixel_bytes);
  if (!size.ok()) {
    png_destroy_read_struct(&png, &info, nullptr);
    return Run::TooLarge;
  }
  const uint64_t stored_row = (*w * png_get_channels(png, info) * uint64_t(depth) + 7) / 8 + 1;
  if (stored_row * *h > idat_bytes(src.bytes) * kMaxDeflateRatio + 4096) {
    png_destroy_read_struct(&png, &info, nullptr);
    return Run::Short;
  }
  if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (type == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (trns) png_set_tRNS_to_alpha(png);
  if (out_depth == 16 && little_endian()) png_set_swap(png);
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  pic.width = uint32_t(*w);
  pic.height = uint32_t(*h);
  pic.channels = channels;
  pic.bit_depth = out_depth;
  if (png_get_rowbytes(png, info) != pic.row_bytes()) png_error(png, "unexpected row layout");
  pic.pixels.resize(pic.row_bytes() * pic.height);
  // Row by row: an array of row pointers would be as large as the picture
  // for a tall, narrow one.
  for (int pass = 0; pass < passes; ++pass)
    for (uint32_t y = 0; y < pic.height; ++y) png_read_row(png, pic.pixels.data() + size_t(y) * pic.row_bytes(), nullptr);
  png_read_end(png, info);
  png_bytep exif_data = nullptr;
  png_uint_32 exif_size = 0;
  if (exif && png_get_eXIf_1(png, info, &exif_size, &exif_data) && exif_data && exif_size)
    exif->assign(reinterpret_cast<const char*>(exif_data), exif_size);
  png_destroy_read_struct(&png, &info, nullptr);
  return Run::Ok;
}

}  // namespace

Result<Picture> decode_png(std::string_view bytes, std::string* exif, std::optional<PixelDensity>* density,
                           std::string* icc) {
  Source src{bytes};
  Picture pic;
  Status size;
  uint64_t w = 0, h = 0;
  switch (png_run(src, pic, size, exif, density, icc, &w, &h)) {
    case Run::Ok: return pic;
    case Run::TooLarge: return size.error();
    case Run::Short:
      return AppError::unsupported_file("could not read the PNG picture: its data is too short for its declared size");
    case Run::Failed: break;
  }
  return AppError::unsupported_file(std::string("could not read the PNG picture: ") +
                                    (src.text[0] ? src.text : "the file is damaged"));
}

}  // namespace velk
