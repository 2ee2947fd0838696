#include "engines/image/image_decode.h"

#include <string>

#include "engines/image/jpeg_error.h"

namespace velk {

namespace {

enum class Decoded { Ok, Failed, Refused };

// Runs the libjpeg calls. Kept free of objects with destructors, and the
// picture lives in the caller's frame: a decoder error leaves through
// longjmp.
Decoded jpeg_decode_run(std::string_view bytes, uint32_t min_width, uint32_t* full_width, uint32_t* full_height,
                        JpegError& err, Picture& pic, const char** refusal) {
  jpeg_decompress_struct cinfo;
  cinfo.err = jpeg_errors(err);
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return Decoded::Failed;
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
    *refusal = "this JPEG picture's colour layout is not supported";
    return Decoded::Refused;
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
    *refusal = "the picture is too large to open";
    return Decoded::Refused;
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
  return Decoded::Ok;
}

}  // namespace

Result<Picture> decode_jpeg(std::string_view bytes, uint32_t min_width, uint32_t* full_width,
                            uint32_t* full_height) {
  JpegError err{};
  Picture pic;
  const char* refusal = "";
  switch (jpeg_decode_run(bytes, min_width, full_width, full_height, err, pic, &refusal)) {
    case Decoded::Ok: return pic;
    case Decoded::Refused: return AppError::unsupported_file(refusal);
    case Decoded::Failed: break;
  }
  return AppError::unsupported_file(std::string("could not read the JPEG picture: ") + err.text);
}

}  // namespace velk
