#include "engines/image/image_decode.h"

#include <algorithm>
#include <cstring>
#include <cctype>
#include <string>

#include "core/file_utils.h"
#include "engines/image/exif_block.h"
#include "engines/image/heif_decode.h"
#include "engines/image/image_geometry.h"
#include "engines/image/jpeg_error.h"
#include "engines/image/picture_convert.h"
#include "engines/image/picture_readers.h"

namespace velk {

namespace {

enum class Decoded { Ok, Failed, Refused };

// Runs the libjpeg calls. Kept free of objects with destructors, and the
// picture lives in the caller's frame: a decoder error leaves through
// longjmp.
Decoded jpeg_decode_run(std::string_view bytes, uint32_t min_width, uint32_t* full_width, uint32_t* full_height,
                        JpegError& err, Picture& pic, const char** refusal, std::string* exif, bool* cmyk,
                        bool* adobe) {
  jpeg_decompress_struct cinfo;
  cinfo.err = jpeg_errors(err);
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return Decoded::Failed;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
  if (exif) jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xFFFF);
  jpeg_read_header(&cinfo, TRUE);
  if (exif) {
    for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next) {
      if (m->marker == JPEG_APP0 + 1 && m->data_length > 6 && std::memcmp(m->data, "Exif\0\0", 6) == 0) {
        exif->assign(reinterpret_cast<const char*>(m->data) + 6, m->data_length - 6);
        break;
      }
    }
  }
  if (full_width) *full_width = cinfo.image_width;
  if (full_height) *full_height = cinfo.image_height;
  if (cinfo.jpeg_color_space == JCS_GRAYSCALE && cinfo.num_components == 1) {
    cinfo.out_color_space = JCS_GRAYSCALE;
  } else if ((cinfo.jpeg_color_space == JCS_YCbCr || cinfo.jpeg_color_space == JCS_RGB) && cinfo.num_components == 3) {
    cinfo.out_color_space = JCS_RGB;
  } else if ((cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK) && cinfo.num_components == 4) {
    cinfo.out_color_space = JCS_CMYK;  // turned to RGB by the caller
    *cmyk = true;
    *adobe = cinfo.saw_Adobe_marker;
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
  if (!check_decoded_size(pic.width, pic.height, cinfo.jpeg_color_space == JCS_GRAYSCALE ? 1 : 4).ok()) {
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

// CMYK samples to RGB in place. Adobe's writers store the inks inverted
// (255 is no ink), which their marker tells.
void cmyk_to_rgb(Picture& pic, bool inverted) {
  const size_t n = size_t(pic.width) * pic.height;
  uint8_t* p = pic.pixels.data();
  for (size_t i = 0; i < n; ++i) {
    uint32_t c = p[i * 4], m = p[i * 4 + 1], y = p[i * 4 + 2], k = p[i * 4 + 3];
    if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
    p[i * 3] = uint8_t((c * k + 127) / 255);
    p[i * 3 + 1] = uint8_t((m * k + 127) / 255);
    p[i * 3 + 2] = uint8_t((y * k + 127) / 255);
  }
  pic.channels = 3;
  pic.pixels.resize(n * 3);
}

}  // namespace

Result<Picture> decode_jpeg(std::string_view bytes, uint32_t min_width, uint32_t* full_width,
                            uint32_t* full_height, std::string* exif) {
  JpegError err{};
  Picture pic;
  const char* refusal = "";
  bool cmyk = false, adobe = false;
  switch (jpeg_decode_run(bytes, min_width, full_width, full_height, err, pic, &refusal, exif, &cmyk, &adobe)) {
    case Decoded::Ok:
      if (cmyk) cmyk_to_rgb(pic, adobe);
      return pic;
    case Decoded::Refused:
      if (!refusal) return check_decoded_size(pic.width, pic.height, 4).error();
      return AppError::unsupported_file(refusal);
    case Decoded::Failed: break;
  }
  return AppError::unsupported_file(std::string("could not read the JPEG picture: ") + err.text);
}

Status check_decoded_size(uint64_t width, uint64_t height, uint64_t pixel_bytes) {
  if (width == 0 || height == 0) return AppError::unsupported_file("the picture has no pixels");
  // Divided, not multiplied: declared sides can be as large as 2^32 each.
  if (width > kMaxDecodedBytes / pixel_bytes / height) {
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
  if (head.starts_with("GIF87a") || head.starts_with("GIF89a")) return PictureFormat::Gif;
  if (head.starts_with(std::string_view("II*\0", 4)) || head.starts_with(std::string_view("MM\0*", 4)))
    return PictureFormat::Tiff;
  if (head.starts_with(std::string_view("\0\0\1\0", 4)) || head.starts_with(std::string_view("\0\0\2\0", 4)))
    return PictureFormat::Ico;
  if (is_heif(head)) return PictureFormat::Heif;
  std::string ext = name.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  if (ext == ".jpg" || ext == ".jpeg") return PictureFormat::Jpeg;
  if (ext == ".png") return PictureFormat::Png;
  if (ext == ".webp") return PictureFormat::Webp;
  if (ext == ".bmp") return PictureFormat::Bmp;
  if (ext == ".gif") return PictureFormat::Gif;
  if (ext == ".tif" || ext == ".tiff") return PictureFormat::Tiff;
  if (ext == ".ico") return PictureFormat::Ico;
  if (ext == ".heic" || ext == ".heif" || ext == ".avif") return PictureFormat::Heif;
  return PictureFormat::Unknown;
}

Result<DecodedPicture> decode_picture_full(std::string_view bytes, const std::filesystem::path& name, bool orient) {
  DecodedPicture out;
  int orientation = 1;
  Result<Picture> pic = AppError::unsupported_file("this file is not a picture in a format that can be read");
  switch (sniff_picture_format(bytes.substr(0, 64), name)) {
    case PictureFormat::Jpeg: pic = decode_jpeg(bytes, 0, nullptr, nullptr, &out.exif); break;
    case PictureFormat::Png: pic = decode_png(bytes, &out.exif); break;
    case PictureFormat::Webp: pic = decode_webp(bytes, &out.exif); break;
    case PictureFormat::Bmp: pic = decode_bmp(bytes); break;
    case PictureFormat::Gif: pic = decode_gif(bytes); break;
    case PictureFormat::Ico: pic = decode_ico(bytes); break;
    case PictureFormat::Heif: pic = decode_heif(bytes, orient, kMaxDecodedBytes); break;
    case PictureFormat::Tiff: {
      auto tiff = decode_tiff(bytes);
      if (!tiff) return tiff.error();
      orientation = tiff->orientation;
      pic = std::move(tiff->picture);
      break;
    }
    case PictureFormat::Unknown: break;
  }
  if (!pic) return pic.error();
  out.exif = std::string(exif_payload(out.exif));
  if (!out.exif.empty() && orientation == 1) orientation = exif_orientation(out.exif).value_or(1);
  out.picture = orient ? apply_orientation(std::move(*pic), orientation) : std::move(*pic);
  return out;
}

Result<Picture> decode_picture(std::string_view bytes, const std::filesystem::path& name) {
  VELK_TRY_ASSIGN(decoded, decode_picture_full(bytes, name, false));
  // Callers of this decoder take 8 bits in 1, 3 or 4 channels.
  Picture& pic = decoded.picture;
  if (pic.channels == 2) return to_rgba8(pic);
  if (pic.bit_depth != 8) return convert_picture(pic, pic.channels);
  return std::move(pic);
}

Result<Picture> decode_picture_file(const std::filesystem::path& path) {
  auto bytes = read_whole_file(path);
  if (!bytes) return bytes.error();
  return decode_picture(*bytes, path);
}

}  // namespace velk
