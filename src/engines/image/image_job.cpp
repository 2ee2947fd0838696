#include "engines/image/image_job.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "core/file_utils.h"
#include "engines/image/exif_block.h"
#include "engines/image/hex_color.h"
#include "engines/image/image_encode.h"
#include "engines/image/image_geometry.h"
#include "engines/image/image_output_name.h"
#include "engines/image/images_to_pdf.h"
#include "engines/image/picture_convert.h"
#include "engines/image/heif_decode.h"
#include "engines/image/image_decode.h"
#include "engines/image/save_output_file.h"
#include "engines/image/image_models.h"
#include "engines/image/watermark.h"

namespace velk {
namespace fs = std::filesystem;

namespace {

Result<std::string> encode_output(const LoadedPicture& loaded, const ImageOptions& o, RgbColor bg) {
  const Picture& pic = loaded.picture;
  const std::string_view exif = loaded.exif ? std::string_view(*loaded.exif) : std::string_view();
  switch (o.format) {
    case ImageFormat::Jpg: return encode_jpeg(flatten_alpha(pic, bg), o.quality, exif);
    case ImageFormat::Png: {
      const PngSettings settings{true, exif};
      if (pic.bit_depth == 16) return encode_png(pic, settings);
      if (pic.channels == 1 || pic.channels == 3) return encode_png(to_rgb8(pic), settings);
      return encode_png(to_rgba8(pic), settings);
    }
    case ImageFormat::Webp: return encode_webp(pic.has_alpha() ? to_rgba8(pic) : to_rgb8(pic), o.quality);
    case ImageFormat::Avif: return encode_avif(pic.has_alpha() ? to_rgba8(pic) : to_rgb8(pic), o.quality, exif);
    case ImageFormat::Bmp: return encode_bmp(flatten_alpha(pic, bg));
    case ImageFormat::Tiff: return encode_tiff(pic.has_alpha() ? to_rgba8(pic) : to_rgb8(pic));
    case ImageFormat::Ico: return encode_ico(to_rgba8(pic));
    case ImageFormat::Pdf: {
      const Picture rgb = flatten_alpha(pic, bg);
      VELK_TRY_ASSIGN(jpeg, encode_jpeg(rgb, o.quality));
      return images_to_pdf({{std::move(jpeg), rgb.width, rgb.height}});
    }
  }
  return AppError::message("unknown output format");
}


// HEIC, HEIF and AVIF files go to libheif unless their content is another
// format the picture decoder knows; the rest to the picture decoder.
Result<DecodedPicture> decode_input(const fs::path& input, bool orient) {
  VELK_TRY_ASSIGN(bytes, read_whole_file(input));
  const std::string ext = lower_extension(input);
  if (ext == "avif" || ext == "heic" || ext == "heif") {
    const PictureFormat content = sniff_picture_format(std::string_view(bytes).substr(0, 64), fs::path());
    if (content == PictureFormat::Unknown || content == PictureFormat::Heif) {
      auto pic = decode_heif(bytes, orient, kMaxDecodedBytes);
      if (!pic) return AppError::unsupported_file("could not read " + path_display(input));
      return DecodedPicture{std::move(*pic), {}};
    }
  }
  return decode_picture_full(bytes, input, orient);
}

}  // namespace

Result<LoadedPicture> load_image(const fs::path& input, const ImageOptions& o) {
  const bool want_exif = o.keep_metadata && image_format_keeps_exif(o.format);
  VELK_TRY_ASSIGN(decoded, decode_input(input, o.auto_orient));
  LoadedPicture out{std::move(decoded.picture), std::nullopt};
  out.picture = apply_geometry(std::move(out.picture), o.crop, o.rotate, o.flip_h, o.flip_v);
  const ResizePlan plan = plan_resize(o.resize, out.picture.width, out.picture.height, o.format);
  out.picture = apply_resize(std::move(out.picture), plan);
  if (want_exif && !decoded.exif.empty()) {
    // A block we cannot walk safely is dropped rather than copied with an
    // orientation that would turn the upright picture again.
    if (!exif_block_sound(decoded.exif)) return out;
    if (o.auto_orient) out.exif = exif_upright(std::move(decoded.exif));
    else out.exif = std::move(decoded.exif);
  }
  return out;
}

Result<std::vector<fs::path>> run_image_job(const std::vector<fs::path>& inputs, const fs::path& output_dir,
                                            const ImageOptions& o, const std::function<void(float)>& progress,
                                            const std::function<bool()>& cancelled) {
  const auto report = [&](float f) {
    if (progress) progress(f);
  };
  const auto is_cancelled = [&] { return cancelled && cancelled(); };
  if (o.watermark)
    if (auto* logo = std::get_if<watermark::Image>(&*o.watermark)) VELK_TRY(check_input_file(logo->path));
  VELK_TRY_ASSIGN(models, load_image_models(o));

  const size_t n = inputs.size();
  const float divisor = float(std::max<size_t>(n, 1));
  // Upscaling a large picture is hundreds of model runs: its tiles move the
  // progress through the first half of the picture's share and are where a
  // cancel is seen.
  const auto tiles_of = [&](size_t i, float share) -> TileProgress {
    return [&, i, share](size_t done, size_t total) {
      if (is_cancelled()) return false;
      if (done > 0) report(share * (float(i) + 0.5f * float(done) / float(total)) / divisor);
      return true;
    };
  };
  VELK_TRY_ASSIGN(bg, parse_hex_color(o.background));
  std::vector<fs::path> outputs;

  if (o.format == ImageFormat::Pdf && o.pdf_mode == PdfMode::Combined) {
    std::vector<JpegPage> pages;
    for (size_t k = 0; k < n; ++k) {
      if (is_cancelled()) return AppError::cancelled();
      VELK_TRY_ASSIGN(loaded, load_image(inputs[k], o));
      VELK_TRY_ASSIGN(finished, run_image_models(std::move(loaded.picture), models, o, tiles_of(k, 0.95f)));
      const Picture rgb = flatten_alpha(finished, bg);
      VELK_TRY_ASSIGN(jpeg, encode_jpeg(rgb, o.quality));
      pages.push_back({std::move(jpeg), rgb.width, rgb.height});
      report(0.95f * float(k + 1) / divisor);
    }
    const std::string pdf = images_to_pdf(pages);
    pages.clear();
    const std::string stem = n == 0 ? "images" : image_output_name(o, n, 0, inputs.front());
    VELK_TRY_ASSIGN(path, save_output_file(output_dir, stem, "pdf", pdf, cancelled));
    report(1.0f);
    outputs.push_back(std::move(path));
    return outputs;
  }

  for (size_t i = 0; i < n; ++i) {
    if (is_cancelled()) return AppError::cancelled();
    VELK_TRY_ASSIGN(loaded, load_image(inputs[i], o));
    VELK_TRY_ASSIGN(finished, run_image_models(std::move(loaded.picture), models, o, tiles_of(i, 1.0f)));
    loaded.picture = std::move(finished);
    report((float(i) + 0.5f) / divisor);
    if (is_cancelled()) return AppError::cancelled();
    VELK_TRY_ASSIGN(bytes, encode_output(loaded, o, bg));
    loaded = {};
    VELK_TRY_ASSIGN(path, save_output_file(output_dir, image_output_name(o, n, i, inputs[i]),
                                           image_format_extension(o.format), bytes, cancelled));
    outputs.push_back(std::move(path));
    report(float(i + 1) / divisor);
  }
  return outputs;
}

}  // namespace velk
