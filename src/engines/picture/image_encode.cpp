/*
 * Encodes an in-memory Picture as JPEG through libjpeg or as PNG through libpng, returning the
 * file's bytes in a string. Each public encoder first checks the channel count, buffer size and
 * bit depth, then hands the work to a runner that makes the library calls inside a setjmp frame,
 * because both libraries report errors by longjmp. JPEG output lands in a buffer libjpeg
 * allocates, which encode_jpeg copies and frees; PNG output is appended straight to the caller's
 * string through PngState, which also carries the error text back.
 */
#include "engines/picture/image_encode.h"

#include <png.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <fmt/format.h>

#include "engines/picture/jpeg_error.h"

namespace velk {

namespace {

// Two channels (grey + alpha) pass only when the caller allows them, as encode_png does; the
// buffer must hold at least `height` rows of row_bytes each, and a larger buffer also passes.
bool valid_layout(const Picture& pic, bool grey_alpha) {
  return (pic.channels == 1 || pic.channels == 3 || pic.channels == 4 || (grey_alpha && pic.channels == 2)) &&
         pic.pixels.size() >= pic.row_bytes() * pic.height;
}

// An EXIF block longer than this is left out of the JPEG rather than failing the encode.
constexpr size_t kMaxApp1 = 65533 - 6;  // a marker's length field holds 65535, less itself and "Exif\0\0"

// Runs the libjpeg calls; kept free of C++ objects with destructors because
// an encoder error leaves through longjmp.
bool jpeg_run(const Picture& pic, int quality, const std::string* app1, JpegError& err, unsigned char** out,
              unsigned long* out_size) {
  jpeg_compress_struct cinfo;
  cinfo.err = jpeg_errors(err);
  // setjmp returns nonzero when the error handler jumps back; the struct is destroyed there and
  // the message stays in `err`.
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, out, out_size);
  cinfo.image_width = pic.width;
  cinfo.image_height = pic.height;
  cinfo.input_components = static_cast<int>(pic.channels);
  // Four channels are handed over as RGBX, so libjpeg skips the fourth (alpha) byte of each pixel.
  cinfo.in_color_space = pic.channels == 1 ? JCS_GRAYSCALE : pic.channels == 3 ? JCS_RGB : JCS_EXT_RGBX;
  // jpeg_set_defaults picks the file's colour space from in_color_space, so it must come after it.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  // libjpeg accepts markers only after jpeg_start_compress and before the first scanline.
  if (app1)
    jpeg_write_marker(&cinfo, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(app1->data()),
                      static_cast<unsigned>(app1->size()));
  const size_t row = pic.row_bytes();
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW rows[1] = {const_cast<JSAMPROW>(pic.pixels.data() + row * cinfo.next_scanline)};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

// `text` takes the library's error message, cut to 255 characters by snprintf.
struct PngState {
  std::string* out;
  char text[256];
};

// 16-bit samples are held in host order, while PNG stores them big-endian.
bool little_endian() {
  const uint16_t one = 1;
  return *reinterpret_cast<const uint8_t*>(&one) == 1;
}

void png_append(png_structp png, png_bytep data, png_size_t size) {
  auto* st = static_cast<PngState*>(png_get_io_ptr(png));
  st->out->append(reinterpret_cast<const char*>(data), size);
}
void png_flush_nothing(png_structp) {}

// The message is copied out before png_longjmp returns control to the setjmp in png_run.
void png_fail(png_structp png, png_const_charp msg) {
  auto* st = static_cast<PngState*>(png_get_error_ptr(png));
  std::snprintf(st->text, sizeof st->text, "%s", msg ? msg : "unknown error");
  png_longjmp(png, 1);
}
void png_quiet(png_structp, png_const_charp) {}

bool png_run(const Picture& pic, const PngSettings& settings, PngState& st) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &st, png_fail, png_quiet);
  if (!png) {
    std::snprintf(st.text, sizeof st.text, "out of memory");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  // When `info` is null, the short circuit skips setjmp and the failure is reported as out of
  // memory.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    if (!info) std::snprintf(st.text, sizeof st.text, "out of memory");
    return false;
  }
  png_set_write_fn(png, &st, png_append, png_flush_nothing);
  const int type = pic.channels == 1   ? PNG_COLOR_TYPE_GRAY
                   : pic.channels == 2 ? PNG_COLOR_TYPE_GRAY_ALPHA
                   : pic.channels == 3 ? PNG_COLOR_TYPE_RGB
                                       : PNG_COLOR_TYPE_RGB_ALPHA;
  png_set_IHDR(png, info, pic.width, pic.height, int(pic.bit_depth), type, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // When both flags are set, `fastest` chooses the filter; `up_filter` counts only when neither is
  // set.
  if (settings.fast || settings.fastest) {
    png_set_compression_level(png, 1);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, settings.fastest ? PNG_FILTER_SUB : PNG_ALL_FILTERS);
  } else if (settings.up_filter) {
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
  }
  if (!settings.exif.empty())
    png_set_eXIf_1(png, info, png_uint_32(settings.exif.size()),
                   reinterpret_cast<png_bytep>(const_cast<char*>(settings.exif.data())));
  png_write_info(png, info);
  // The byte swap applies to the rows written after it, so it must come before the row loop.
  if (pic.bit_depth == 16 && little_endian()) png_set_swap(png);
  const size_t row = pic.row_bytes();
  for (uint32_t y = 0; y < pic.height; ++y) png_write_row(png, pic.pixels.data() + row * y);
  // Everything of `info` went out with the header: given again, eXIf would be
  // written a second time after the pixels.
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

Result<std::string> encode_jpeg(const Picture& pic, int quality, std::string_view exif) {
  if (!valid_layout(pic, false) || pic.bit_depth != 8) return AppError::message("JPEG encoding failed: the picture's pixels are incomplete");
  JpegError err{};
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  std::string app1;
  // The APP1 payload is the six-byte "Exif\0\0" header followed by the TIFF block.
  if (!exif.empty() && exif.size() <= kMaxApp1) app1 = std::string("Exif\0\0", 6) + std::string(exif);
  const bool ok = jpeg_run(pic, quality, app1.empty() ? nullptr : &app1, err, &buf, &size);
  std::string out;
  if (ok && buf) out.assign(reinterpret_cast<const char*>(buf), size);
  // The buffer is freed on failure too, and freeing a null pointer does nothing.
  std::free(buf);
  if (!ok) return AppError::message(fmt::format("JPEG encoding failed: {}", err.text));
  return out;
}

Result<std::string> encode_png(const Picture& pic, const PngSettings& settings) {
  if (!valid_layout(pic, true) || (pic.bit_depth != 8 && pic.bit_depth != 16)) return AppError::message("PNG encoding failed: the picture's pixels are incomplete");
  std::string out;
  PngState st{&out, {}};
  if (!png_run(pic, settings, st)) return AppError::message(fmt::format("PNG encoding failed: {}", st.text));
  return out;
}

}  // namespace velk
