/*
 * Recognises a picture's format by its leading bytes, falling back to the file name's extension,
 * and dispatches to the matching reader. Each decoded picture then goes through one shared
 * finishing step: EXIF orientation and density, conversion of an embedded colour profile to sRGB,
 * and an optional upright turn. Multi-page and animated files are walked frame by frame, with job
 * memory charges released after each page is handed on. There are also entry points that read only
 * JPEG and WebP headers for shrink decisions, and that reduce any picture to 8 bits in 1, 3 or 4
 * channels.
 */
#include "engines/picture/image_decode.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "core/file_utils.h"
#include "engines/picture/colour_profile.h"
#include "engines/picture/exif_block.h"
#include "engines/picture/heif_decode.h"
#include "engines/picture/picture_convert.h"
#include "engines/picture/picture_readers.h"
#include "engines/picture/picture_turns.h"
#include "sandbox/memory_budget.h"

namespace velk {

// Signatures are tried before the extension, so a mis-named file is still read by its contents.
// The ICO check is two zero bytes followed by type 1 or 2.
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
  // Checked last among the signatures, since it may load libheif.
  if (is_heif(head)) return PictureFormat::Heif;
  std::string ext = name.extension().string();
  // The extension is compared in lower case, so "PHOTO.JPG" counts as JPEG.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  if (ext == ".jpg" || ext == ".jpeg") return PictureFormat::Jpeg;
  if (ext == ".png") return PictureFormat::Png;
  if (ext == ".webp") return PictureFormat::Webp;
  if (ext == ".bmp") return PictureFormat::Bmp;
  if (ext == ".gif") return PictureFormat::Gif;
  if (ext == ".tif" || ext == ".tiff") return PictureFormat::Tiff;
  if (ext == ".ico") return PictureFormat::Ico;
  if (ext == ".heic" || ext == ".heif" || ext == ".avif" || ext == ".avifs") return PictureFormat::Heif;
  return PictureFormat::Unknown;
}

namespace {

// What every picture of a file goes through once its reader has given it:
// the EXIF block's orientation and density where the file's own say
// nothing, its colour profile, and the turn upright on request.
Result<DecodedPicture> finish_picture(Picture pic, std::string exif, int orientation,
                                      std::optional<PixelDensity> density, std::string_view icc, bool orient) {
  DecodedPicture out;
  out.exif = std::string(exif_payload(exif));
  // The EXIF orientation is consulted only when the reader left the value at 1, so an orientation
  // from TIFF's own header wins.
  if (!out.exif.empty() && orientation == 1) orientation = exif_orientation(out.exif).value_or(1);
  if (!density && !out.exif.empty()) density = exif_density(out.exif);
  out.density = usable_density(density);
  // The profile is applied before the turn, on the pixels as stored.
  if (!icc.empty()) profile_to_srgb(pic, icc);
  // Orientations 5 to 8 turn the picture a quarter: its across becomes its down.
  if (out.density && orient && orientation >= 5 && orientation <= 8) std::swap(out.density->x, out.density->y);
  // Memory for the turned copy is charged only when a turn will actually happen. If the charge
  // fails, the picture is not turned.
  if (orient && orientation != 1) VELK_TRY(charge_job_memory(uint64_t(pic.row_bytes()) * pic.height));
  out.picture = orient ? apply_orientation(std::move(pic), orientation) : std::move(pic);
  return out;
}

}  // namespace

Result<DecodedPicture> decode_picture_full(std::string_view bytes, const std::filesystem::path& name, bool orient,
                                           MinSize shrink) {
  std::string exif, icc;
  int orientation = 1;
  // The density the file states in its own header; else the EXIF block's.
  std::optional<PixelDensity> density;
  // Stays as the result for `Unknown`, the one case that assigns nothing.
  Result<Picture> pic = AppError::unsupported_file("this file is not a picture in a format that can be read");
  // The first 64 bytes are enough for every signature, and they match what `is_heif` passes to
  // libheif.
  switch (sniff_picture_format(bytes.substr(0, 64), name)) {
    case PictureFormat::Jpeg: pic = decode_jpeg(bytes, shrink, nullptr, nullptr, &exif, &density, &icc); break;
    case PictureFormat::Png:
      // When the APNG reader yields a first frame, that frame is used; otherwise the file is read
      // as a still PNG with its EXIF block and density.
      if (auto first = decode_apng_first(bytes, &icc)) pic = std::move(*first);
      else pic = decode_png(bytes, &exif, &density, &icc);
      break;
    case PictureFormat::Webp: pic = decode_webp(bytes, &exif, shrink, &icc); break;
    case PictureFormat::Bmp:
      pic = decode_bmp(bytes);
      // BMP density comes from a separate header read, not from the decoder.
      density = bmp_density(bytes);
      break;
    case PictureFormat::Gif: pic = decode_gif(bytes); break;
    case PictureFormat::Ico: pic = decode_ico(bytes); break;
    // libheif applies the file's own transformations when `orient` is set. `orientation` stays at
    // 1, so `finish_picture` does not turn the picture a second time.
    case PictureFormat::Heif: pic = decode_heif(bytes, orient, kMaxDecodedBytes); break;
    case PictureFormat::Tiff: {
      auto tiff = decode_tiff(bytes, name);
      // A TIFF failure is returned as it is, before any finishing.
      if (!tiff) return tiff.error();
      orientation = tiff->orientation;
      density = tiff->density;
      icc = std::move(tiff->icc);
      pic = std::move(tiff->picture);
      break;
    }
    case PictureFormat::Unknown: break;
  }
  if (!pic) return pic.error();
  return finish_picture(std::move(*pic), std::move(exif), orientation, density, icc, orient);
}

Status decode_picture_pages(std::string_view bytes, const std::filesystem::path& name, bool orient,
                            const std::function<Status(DecodedPicture)>& page, MinSize shrink) {
  // Each page's charges are released once the callback returns, whatever status it gives, so one
  // page's memory is not carried into the next.
  JobChargesScope charges;
  const auto hand_over = [&](Result<DecodedPicture> decoded) -> Status {
    if (!decoded) return decoded.error();
    Status done = page(std::move(*decoded));
    charges.release();
    return done;
  };
  const PictureFormat format = sniff_picture_format(bytes.substr(0, 64), name);
  switch (format) {
    case PictureFormat::Tiff:
      return decode_tiff_pages(bytes, name, [&](TiffPicture tiff) {
        return hand_over(finish_picture(std::move(tiff.picture), {}, tiff.orientation, tiff.density, tiff.icc, orient));
      });
    case PictureFormat::Gif:
      return decode_gif_frames(bytes, [&](Picture frame) {
        return hand_over(finish_picture(std::move(frame), {}, 1, std::nullopt, {}, orient));
      });
    case PictureFormat::Png:
    case PictureFormat::Webp:
    case PictureFormat::Heif: {
      // An animation's frames; a still picture is read below.
      bool animated = false;
      const auto frames = format == PictureFormat::Png    ? decode_apng_frames
                          : format == PictureFormat::Webp ? decode_webp_frames
                                                          : decode_avif_frames;
      VELK_TRY(frames(
          bytes,
          [&](Picture frame, const std::string& icc) {
            return hand_over(finish_picture(std::move(frame), {}, 1, std::nullopt, icc, orient));
          },
          &animated));
      if (animated) return {};
      break;
    }
    default: break;
  }
  // The single-picture path, and the only one here that passes `shrink`.
  return hand_over(decode_picture_full(bytes, name, orient, shrink));
}

std::optional<ShrinkHeader> read_shrink_header(std::string_view bytes, const std::filesystem::path& name) {
  ShrinkHeader h;
  std::string exif;
  // Only JPEG and WebP headers are read; every other format gives no header.
  switch (sniff_picture_format(bytes.substr(0, 64), name)) {
    case PictureFormat::Jpeg:
      if (!jpeg_header(bytes, &h.width, &h.height, &exif)) return std::nullopt;
      break;
    case PictureFormat::Webp:
      if (!webp_header(bytes, &h.width, &h.height, &exif)) return std::nullopt;
      break;
    default: return std::nullopt;
  }
  const std::string_view block = exif_payload(exif);
  // With no EXIF block, `h.orientation` keeps its default value.
  if (!block.empty()) h.orientation = exif_orientation(block).value_or(1);
  return h;
}

Result<Picture> decode_picture(std::string_view bytes, const std::filesystem::path& name) {
  VELK_TRY_ASSIGN(decoded, decode_picture_full(bytes, name, true));
  // Callers of this decoder take 8 bits in 1, 3 or 4 channels.
  Picture& pic = decoded.picture;
  // Two channels (grey plus alpha) are widened to RGBA at 8 bits.
  if (pic.channels == 2) return to_rgba8(pic);
  // Deeper samples are brought to 8 bits, keeping the channel count.
  if (pic.bit_depth != 8) return convert_picture(pic, pic.channels);
  return std::move(pic);
}

Result<Picture> decode_picture_file(const std::filesystem::path& path) {
  auto bytes = read_whole_file(path);
  if (!bytes) return bytes.error();
  return decode_picture(*bytes, path);
}

}  // namespace velk
