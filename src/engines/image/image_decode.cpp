#include "engines/image/image_decode.h"

#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>
#include <string>

namespace velk {

namespace {

struct ErrorManager {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  char text[JMSG_LENGTH_MAX];
};

void on_error(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->text);
  std::longjmp(err->jump, 1);
}

void on_message(j_common_ptr, int) {}  // warnings are not ours to print

}  // namespace

Result<Picture> decode_jpeg(std::string_view bytes, uint32_t min_width, uint32_t* full_width,
                            uint32_t* full_height) {
  jpeg_decompress_struct cinfo{};
  ErrorManager err{};
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = on_error;
  err.mgr.emit_message = on_message;
  // Everything the decoder allocates lives in its own pools; the picture is
  // plain memory, so the long jump leaves nothing to release but those.
  Picture pic;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return AppError::unsupported_file(std::string("could not read the JPEG picture: ") + err.text);
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&cinfo, TRUE);
  if (full_width) *full_width = cinfo.image_width;
  if (full_height) *full_height = cinfo.image_height;
  if (cinfo.jpeg_color_space == JCS_GRAYSCALE && cinfo.num_components == 1) {
    cinfo.out_color_space = JCS_GRAYSCALE;
  } else if ((cinfo.jpeg_color_space == JCS_YCbCr || cinfo.jpeg_color_space == JCS_RGB) && cinfo.num_components == 3) {
    cinfo.out_color_space = JCS_RGB;
  } else {
    jpeg_destroy_decompress(&cinfo);
    return AppError::unsupported_file("this JPEG picture's colour layout is not supported");
  }
  cinfo.scale_num = 1;
  cinfo.scale_denom = 1;
  for (unsigned d : {8u, 4u, 2u}) {
    if (min_width > 0 && (cinfo.image_width + d - 1) / d >= min_width) {
      cinfo.scale_denom = d;
      break;
    }
  }
  jpeg_calc_output_dimensions(&cinfo);
  if (uint64_t(cinfo.output_width) * cinfo.output_height > kMaxDecodedPixels || cinfo.output_width == 0 ||
      cinfo.output_height == 0) {
    jpeg_destroy_decompress(&cinfo);
    return AppError::unsupported_file("the picture is too large to open");
  }
  jpeg_start_decompress(&cinfo);
  pic.width = cinfo.output_width;
  pic.height = cinfo.output_height;
  pic.channels = uint32_t(cinfo.output_components);
  pic.pixels.resize(pic.row_bytes() * pic.height);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = pic.pixels.data() + size_t(cinfo.output_scanline) * pic.row_bytes();
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return pic;
}

}  // namespace velk
