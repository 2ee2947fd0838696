/*
 * Decodes picture files into memory. sniff_picture_format picks a format by signature or by
 * extension, and decode_picture_full dispatches to the matching reader. It then normalises the
 * EXIF block and can turn the picture upright; decode_picture further reduces the result to 8-bit
 * gray, RGB or RGBA. On the JPEG path, libjpeg runs inside jpeg_decode_run, which reports through
 * out-parameters and a Decoded tag so that decode_jpeg builds its errors outside the longjmp zone.
 * Sizes are checked against a fixed cap and charged to the job's memory before any pixels are
 * allocated.
 */
#include "engines/image/image_decode.h"

#include <algorithm>
#include <cstring>
#include <cctype>
#include <string>

#include "core/file_utils.h"
#include "core/memory_budget.h"
#include "engines/image/exif_block.h"
#include "engines/image/heif_decode.h"
#include "engines/image/image_geometry.h"
#include "engines/image/jpeg_error.h"
#include "engines/image/picture_convert.h"
#include "engines/image/picture_readers.h"

namespace velk {

namespace {

enum class Decoded { Ok, Failed, Refused };

// The payload of the first EXIF segment among the saved APP1 markers.
void take_exif(const jpeg_decompress_struct& cinfo, std::string* exif) {
  for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next) {
    // APP1 may carry other payloads. Only one that starts with the six-byte Exif prefix counts,
    // and the prefix is stripped. Requiring more than 6 bytes keeps the payload non-empty.
    if (m->marker == JPEG_APP0 + 1 && m->data_length > 6 && std::memcmp(m->data, "Exif\0\0", 6) == 0) {
      exif->assign(reinterpret_cast<const char*>(m->data) + 6, m->data_length - 6);
      return;
    }
  }
}

// Runs the libjpeg calls. Kept free of objects with destructors, and the
// picture lives in the caller's frame: a decoder error leaves through
// longjmp.
Decoded jpeg_decode_run(std::string_view bytes, MinSize min, uint32_t* full_width, uint32_t* full_height,
                        JpegError& err, Picture& pic, const char** refusal, Status& size, std::string* exif,
                        bool* cmyk, bool* adobe) {
  jpeg_decompress_struct cinfo;
  // The error manager is installed before jpeg_create_decompress, because libjpeg reports errors
  // through it from the first call.
  cinfo.err = jpeg_errors(err);
  // A libjpeg error jumps back here, with setjmp returning nonzero. The struct is destroyed, and
  // the caller reads the text from err.
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return Decoded::Failed;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
  // Saving APP1 markers must be requested before the header is read. 0xFFFF keeps each segment
  // whole, up to the largest marker length.
  if (exif) jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xFFFF);
  jpeg_read_header(&cinfo, TRUE);
  if (exif) take_exif(cinfo, exif);
  // The stored size is reported before any layout refusal, so callers get it even for layouts that
  // are not decoded.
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
  // With a min of 0 x 0, the denominator is 1 and the picture comes at full size.
  cinfo.scale_denom = shrink_denominator(cinfo.image_width, cinfo.image_height, min);
  jpeg_calc_output_dimensions(&cinfo);
  pic.width = cinfo.output_width;
  pic.height = cinfo.output_height;
  // Charged at 1 byte per pixel for gray and 4 otherwise, which covers both the 3 RGB and the 4
  // CMYK samples.
  size = check_decoded_size(pic.width, pic.height, cinfo.jpeg_color_space == JCS_GRAYSCALE ? 1 : 4);
  if (!size.ok()) {
    jpeg_destroy_decompress(&cinfo);
    *refusal = nullptr;  // the caller names the size
    return Decoded::Refused;
  }
  jpeg_start_decompress(&cinfo);
  pic.channels = uint32_t(cinfo.output_components);
  // The buffer is sized from output_components, which is known only after jpeg_start_decompress.
  pic.pixels.resize(pic.row_bytes() * pic.height);
  while (cinfo.output_scanline < cinfo.output_height) {
    // One scanline per call, written straight into its row of the picture.
    JSAMPROW row = pic.pixels.data() + size_t(cinfo.output_scanline) * pic.row_bytes();
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return Decoded::Ok;
}

// The stored size and the EXIF payload from the markers before the scan.
bool jpeg_header_run(std::string_view bytes, JpegError& err, uint32_t* width, uint32_t* height, std::string* exif) {
  jpeg_decompress_struct cinfo;
  cinfo.err = jpeg_errors(err);
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
  jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xFFFF);
  jpeg_read_header(&cinfo, TRUE);
  take_exif(cinfo, exif);
  *width = cinfo.image_width;
  *height = cinfo.image_height;
  jpeg_destroy_decompress(&cinfo);
  return true;
}

// CMYK samples to RGB in place. Adobe's writers store the inks inverted
// (255 is no ink), which their marker tells.
void cmyk_to_rgb(Picture& pic, bool inverted) {
  const size_t n = size_t(pic.width) * pic.height;
  uint8_t* p = pic.pixels.data();
  // Converting in place is sound: the writes for pixel i land at i*3..i*3+2, never past the bytes
  // just read for it, so later pixels stay intact.
  for (size_t i = 0; i < n; ++i) {
    uint32_t c = p[i * 4], m = p[i * 4 + 1], y = p[i * 4 + 2], k = p[i * 4 + 3];
    if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
    // The inks are first made 255-is-none, then each colour is multiplied by the black channel: c
    // = 200 and k = 128 give (25600 + 127) / 255 = 100.
    p[i * 3] = uint8_t((c * k + 127) / 255);
    p[i * 3 + 1] = uint8_t((m * k + 127) / 255);
    p[i * 3 + 2] = uint8_t((y * k + 127) / 255);
  }
  pic.channels = 3;
  // Drops the last quarter of the buffer, now that each pixel holds three bytes.
  pic.pixels.resize(n * 3);
}

}  // namespace

uint32_t shrink_denominator(uint32_t width, uint32_t height, MinSize min) {
  if (!min.any()) return 1;
  // Tries the strongest reduction first. 4000 x 3000 with a min of 600 x 400 fails at 8 (500 wide)
  // and takes 4 (1000 x 750). A zero side of min always passes.
  for (uint32_t d : {8u, 4u, 2u})
    if ((uint64_t(width) + d - 1) / d >= min.width && (uint64_t(height) + d - 1) / d >= min.height) return d;
  return 1;
}

Result<Picture> decode_jpeg(std::string_view bytes, MinSize min, uint32_t* full_width,
                            uint32_t* full_height, std::string* exif) {
  JpegError err{};
  Picture pic;
  // Stays non-null unless a size refusal sets it to nullptr, which tells the caller that size
  // holds the error.
  const char* refusal = "";
  bool cmyk = false, adobe = false;
  Status size;
  switch (jpeg_decode_run(bytes, min, full_width, full_height, err, pic, &refusal, size, exif, &cmyk, &adobe)) {
    case Decoded::Ok:
      // CMYK output is converted only after libjpeg has finished, outside the setjmp frame.
      if (cmyk) cmyk_to_rgb(pic, adobe);
      return pic;
    case Decoded::Refused:
      if (!refusal) return size.error();
      return AppError::unsupported_file(refusal);
    case Decoded::Failed: break;
  }
  return AppError::unsupported_file(std::string("could not read the JPEG picture: ") + err.text);
}

Status check_decoded_cap(uint64_t width, uint64_t height, uint64_t pixel_bytes) {
  if (width == 0 || height == 0) return AppError::unsupported_file("the picture has no pixels");
  // Divided, not multiplied: declared sides can be as large as 2^32 each.
  if (width > kMaxDecodedBytes / pixel_bytes / height) {
    return AppError::unsupported_file("the picture is too large to open (" + std::to_string(width) + " x " +
                                      std::to_string(height) + " pixels)");
  }
  return {};
}

Status check_decoded_size(uint64_t width, uint64_t height, uint64_t pixel_bytes) {
  VELK_TRY(check_decoded_cap(width, height, pixel_bytes));
  // Counted against the running job's memory before the caller allocates.
  return charge_job_memory(width * height * pixel_bytes);
}

PictureFormat sniff_picture_format(std::string_view head, const std::filesystem::path& name) {
  // The extension counts only when no signature matches, so a misnamed file still decodes by its
  // content.
  if (head.starts_with("\xFF\xD8\xFF")) return PictureFormat::Jpeg;
  if (head.starts_with("\x89PNG\r\n\x1A\n")) return PictureFormat::Png;
  // The size test keeps substr from throwing on heads shorter than 8 bytes.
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

Result<DecodedPicture> decode_picture_full(std::string_view bytes, const std::filesystem::path& name, bool orient,
                                           MinSize shrink) {
  DecodedPicture out;
  int orientation = 1;
  // This starting error is what an Unknown format returns.
  Result<Picture> pic = AppError::unsupported_file("this file is not a picture in a format that can be read");
  switch (sniff_picture_format(bytes.substr(0, 64), name)) {
    case PictureFormat::Jpeg: pic = decode_jpeg(bytes, shrink, nullptr, nullptr, &out.exif); break;
    case PictureFormat::Png: pic = decode_png(bytes, &out.exif); break;
    case PictureFormat::Webp: pic = decode_webp(bytes, &out.exif, shrink); break;
    case PictureFormat::Bmp: pic = decode_bmp(bytes); break;
    case PictureFormat::Gif: pic = decode_gif(bytes); break;
    case PictureFormat::Ico: pic = decode_ico(bytes); break;
    // For HEIF, out.exif stays empty and orientation stays 1, so the EXIF step below adds no
    // second turn.
    case PictureFormat::Heif: pic = decode_heif(bytes, orient, kMaxDecodedBytes); break;
    case PictureFormat::Tiff: {
      auto tiff = decode_tiff(bytes);
      if (!tiff) return tiff.error();
      // TIFF's orientation tag takes precedence; EXIF is consulted only while orientation is still
      // 1.
      orientation = tiff->orientation;
      pic = std::move(tiff->picture);
      break;
    }
    case PictureFormat::Unknown: break;
  }
  if (!pic) return pic.error();
  // Replaced by what exif_payload takes from it, so the returned block and the orientation lookup
  // see the same bytes.
  out.exif = std::string(exif_payload(out.exif));
  if (!out.exif.empty() && orientation == 1) orientation = exif_orientation(out.exif).value_or(1);
  // Turning the picture needs a second picture of the same size, so that memory is charged before
  // apply_orientation runs.
  if (orient && orientation != 1) VELK_TRY(charge_job_memory(uint64_t(pic->row_bytes()) * pic->height));
  out.picture = orient ? apply_orientation(std::move(*pic), orientation) : std::move(*pic);
  return out;
}

std::optional<ShrinkHeader> read_shrink_header(std::string_view bytes, const std::filesystem::path& name) {
  ShrinkHeader h;
  std::string exif;
  switch (sniff_picture_format(bytes.substr(0, 64), name)) {
    case PictureFormat::Jpeg: {
      JpegError err{};
      // Reads only the markers before the scan; no pixels are decoded.
      if (!jpeg_header_run(bytes, err, &h.width, &h.height, &exif)) return std::nullopt;
      break;
    }
    case PictureFormat::Webp:
      if (!webp_header(bytes, &h.width, &h.height, &exif)) return std::nullopt;
      break;
    // Formats that cannot shrink while reading give nothing.
    default: return std::nullopt;
  }
  const std::string_view block = exif_payload(exif);
  if (!block.empty()) h.orientation = exif_orientation(block).value_or(1);
  return h;
}

Result<Picture> decode_picture(std::string_view bytes, const std::filesystem::path& name) {
  VELK_TRY_ASSIGN(decoded, decode_picture_full(bytes, name, false));
  // Callers of this decoder take 8 bits in 1, 3 or 4 channels.
  Picture& pic = decoded.picture;
  // Gray plus alpha becomes RGBA, since callers take only 1, 3 or 4 channels.
  if (pic.channels == 2) return to_rgba8(pic);
  // Higher depths are brought to 8 bits, keeping the channel count.
  if (pic.bit_depth != 8) return convert_picture(pic, pic.channels);
  return std::move(pic);
}

Result<Picture> decode_picture_file(const std::filesystem::path& path) {
  auto bytes = read_whole_file(path);
  if (!bytes) return bytes.error();
  return decode_picture(*bytes, path);
}

}  // namespace velk
