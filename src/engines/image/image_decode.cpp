#include "engines/image/image_decode.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "core/file_utils.h"
#include "engines/image/jpeg_error.h"
#include "engines/image/picture_readers.h"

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
  pic.width = cinfo.output_width;
  pic.height = cinfo.output_height;
  if (uint64_t(pic.width) * pic.height > kMaxDecodedPixels || pic.width == 0 || pic.height == 0) {
    jpeg_destroy_decompress(&cinfo);
    *refusal = nullptr;  // the caller names the size
    return Decoded::Refused;
  }
  jpeg_start_decompress(&cinfo);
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
    case Decoded::Refused:
      if (!refusal) return check_decoded_size(pic.width, pic.height).error();
      return AppError::unsupported_file(refusal);
    case Decoded::Failed: break;
  }
  return AppError::unsupported_file(std::string("could not read the JPEG picture: ") + err.text);
}

Status check_decoded_size(uint64_t width, uint64_t height) {
  if (width == 0 || height == 0) return AppError::unsupported_file("the picture has no pixels");
  if (width * height > kMaxDecodedPixels) {
    return AppError::unsupported_file("the picture is too large to open (" + std::to_string(width) + " x " +
                                      std::to_string(height) + " pixels)");
  }
  return {};
}

PictureFormat sniff_picture_format(std::string_view head, const std::filesystem::path& name) {
  if (head.starts_with("\xFF\xD8\xFF")) return PictureFormat::Jpeg;
  if (head.starts_with("\x89PNG\r\n\x1A\n")) return PictureFormat::Png;
  if (head.size() >= 12 && head.starts_with("RIFF") && head.substr(8, 4) == "WEBP") return PictureFormat::Webp;
  if (head.starts_with("BM")) return PictureFormat::Bmp;
  std::string ext = name.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  if (ext == ".jpg" || ext == ".jpeg") return PictureFormat::Jpeg;
  if (ext == ".png") return PictureFormat::Png;
  if (ext == ".webp") return PictureFormat::Webp;
  if (ext == ".bmp") return PictureFormat::Bmp;
  return PictureFormat::Unknown;
}

Result<Picture> decode_picture(std::string_view bytes, const std::filesystem::path& name) {
  switch (sniff_picture_format(bytes.substr(0, 16), name)) {
    case PictureFormat::Jpeg: return decode_jpeg(bytes);
    case PictureFormat::Png: return decode_png(bytes);
    case PictureFormat::Webp: return decode_webp(bytes);
    case PictureFormat::Bmp: return decode_bmp(bytes);
    case PictureFormat::Unknown: break;
  }
  return AppError::unsupported_file("this file is not a picture in a format that can be read");
}

Result<Picture> decode_picture_file(const std::filesystem::path& path) {
  auto bytes = read_whole_file(path);
  if (!bytes) return bytes.error();
  return decode_picture(*bytes, path);
}

}  // namespace velk
