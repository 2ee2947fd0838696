#include "engines/image/image_job.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <optional>

#include "core/file_stamp.h"
#include "core/file_utils.h"
#include "core/published_outputs.h"
#include "core/save_output_file.h"
#include "engines/image/image_geometry.h"
#include "engines/image/image_models.h"
#include "engines/image/image_output_name.h"
#include "engines/image/watermark.h"
#include "engines/picture/exif_block.h"
#include "engines/picture/hex_color.h"
#include "engines/picture/image_decode.h"
#include "engines/picture/image_encode.h"
#include "engines/picture/images_to_pdf.h"
#include "engines/picture/picture_convert.h"
#include "engines/picture/picture_input.h"
#include "sandbox/memory_budget.h"

namespace velk {
namespace fs = std::filesystem;

namespace {

// What an encoder may hold beside the picture (its working copies and the
// output it grows): about the picture again, more for WebP's and AVIF's
// colour planes.
uint64_t encoder_memory(uint64_t pixels, ImageFormat format) {
  return pixels * (format == ImageFormat::Webp || format == ImageFormat::Avif ? 8 : 4);
}

// Each step of the geometry makes a new copy.
int geometry_copies(const ImageOptions& o) {
  return (o.crop ? 1 : 0) + (o.rotate ? 1 : 0) + (o.flip_h ? 1 : 0) + (o.flip_v ? 1 : 0);
}

// Only combined PDF pages skip encode_output.
bool encodes_each(const ImageOptions& o) {
  return !(o.format == ImageFormat::Pdf && o.pdf_mode == PdfMode::Combined);
}

Result<std::string> encode_output(const LoadedPicture& loaded, const ImageOptions& o, RgbColor bg) {
  const Picture& pic = loaded.picture;
  // The size tags tell the size written, whatever step last changed it.
  std::optional<std::string> sized;
  if (loaded.exif) sized = exif_with_size(*loaded.exif, pic.width, pic.height);
  const std::string_view exif = sized ? std::string_view(*sized) : std::string_view();
  VELK_TRY(charge_job_memory(encoder_memory(uint64_t(pic.width) * pic.height, o.format)));
  // The picture in the encoder's layout: itself when it already is, else a
  // copy charged before it is made.
  Picture held;
  const auto layout = [&](uint32_t channels) -> Result<const Picture*> {
    if (pic.channels == channels && pic.bit_depth == 8) return &pic;
    VELK_TRY(charge_job_memory(uint64_t(pic.width) * pic.height * channels));
    held = convert_picture(pic, channels);
    return &held;
  };
  const auto opaque = [&]() -> Result<const Picture*> {
    if (!pic.has_alpha()) return layout(3);
    VELK_TRY(charge_job_memory(uint64_t(pic.width) * pic.height * 3));
    held = flatten_alpha(pic, bg);
    return &held;
  };
  const auto colour = [&] { return layout(pic.has_alpha() ? 4 : 3); };
  switch (o.format) {
    case ImageFormat::Jpg: {
      VELK_TRY_ASSIGN(rgb, opaque());
      return encode_jpeg(*rgb, o.quality, exif);
    }
    case ImageFormat::Png: {
      const PngSettings settings{true, exif};
      if (pic.bit_depth == 16) return encode_png(pic, settings);
      VELK_TRY_ASSIGN(p, colour());
      return encode_png(*p, settings);
    }
    case ImageFormat::Webp: {
      VELK_TRY_ASSIGN(p, colour());
      return encode_webp(*p, o.quality);
    }
    case ImageFormat::Avif: {
      VELK_TRY_ASSIGN(p, colour());
      return encode_avif(*p, o.quality, exif);
    }
    case ImageFormat::Bmp: {
      VELK_TRY_ASSIGN(rgb, opaque());
      return encode_bmp(*rgb);
    }
    case ImageFormat::Tiff: {
      VELK_TRY_ASSIGN(p, colour());
      return encode_tiff(*p);
    }
    case ImageFormat::Ico: {
      VELK_TRY_ASSIGN(p, layout(4));
      return encode_ico(*p);
    }
    case ImageFormat::Pdf: {
      VELK_TRY_ASSIGN(page, jpeg_page(pic, o.quality, bg, loaded.density));
      return images_to_pdf({std::move(page)});
    }
  }
  return AppError::message("unknown output format");
}

// A picture that the job's resize makes at most half as large each way is
// decoded at a reduced size where its decoder can (JPEG, WebP), then
// resampled as usual from there. `min` is in the stored orientation; the
// plan is made for the full upright size.
struct Shrink {
  MinSize min;
  uint32_t full_w = 0, full_h = 0;
};

std::optional<Shrink> plan_shrink(std::string_view bytes, const fs::path& input, const ImageOptions& o) {
  if (o.crop) return std::nullopt;  // the crop's rounding is that of the full picture
  const auto header = read_shrink_header(bytes, input);
  if (!header) return std::nullopt;
  const bool sideways = o.auto_orient && header->orientation >= 5 && header->orientation <= 8;
  const bool turned = sideways != (o.rotate == 90 || o.rotate == 270);
  const uint32_t W = turned ? header->height : header->width, H = turned ? header->width : header->height;
  const auto size = resampled_size(plan_resize(o.resize, W, H, o.format), W, H);
  if (!size || uint64_t(size->first) * 2 > W || uint64_t(size->second) * 2 > H) return std::nullopt;
  const MinSize min = turned ? MinSize{size->second, size->first} : MinSize{size->first, size->second};
  return Shrink{min, W, H};
}

// What load_image and encode_output charge after the decoder, for a decoded
// picture of w x h pixels of `pixel_bytes` each: the geometry's copies, the
// resized picture and the encoder's memory. Counted low where the header
// cannot tell: a crop's size, a turn by the EXIF orientation (the smaller of
// both ways), the model stages and the layout copies are left out.
uint64_t follow_up(const ImageOptions& o, const std::optional<Shrink>& shrink, uint64_t w, uint64_t h,
                   uint64_t pixel_bytes) {
  const double pixels = double(w) * double(h);
  double need = geometry_copies(o) * pixels * double(pixel_bytes);
  // The resized picture and the encoder, with the picture turned one way or the other.
  const auto resized_and_encoded = [&](bool turned) {
    const auto side = [](uint64_t v) { return uint32_t(std::min<uint64_t>(v, kUnbounded)); };
    const uint32_t W = shrink ? shrink->full_w : side(turned ? h : w);
    const uint32_t H = shrink ? shrink->full_h : side(turned ? w : h);
    const ResizePlan plan = plan_resize(o.resize, W, H, o.format);
    const auto size = resampled_size(plan, W, H);
    const double resized = size ? double(size->first) * size->second : 0;
    const auto* cover = std::get_if<plan::Cover>(&plan);
    const double shown = cover ? double(cover->w) * cover->h : size ? resized : double(W) * H;
    return resized * double(pixel_bytes) + (encodes_each(o) ? double(encoder_memory(1, o.format)) * shown : 0);
  };
  if (!o.crop) need += std::min(resized_and_encoded(false), resized_and_encoded(true));
  return need >= double(UINT64_MAX) ? UINT64_MAX : uint64_t(need);
}

}  // namespace

namespace {

// One decoded picture (or page) through the geometry and the resize, its
// EXIF block kept where the options ask for it.
Result<LoadedPicture> finish_loading(DecodedPicture decoded, const ImageOptions& o, const std::optional<Shrink>& shrink) {
  const bool want_exif = o.keep_metadata && image_format_keeps_exif(o.format);
  LoadedPicture out{std::move(decoded.picture), std::nullopt, decoded.density};
  if (out.density && (o.rotate == 90 || o.rotate == 270)) std::swap(out.density->x, out.density->y);
  Picture& pic = out.picture;
  VELK_TRY(charge_job_memory(uint64_t(geometry_copies(o)) * pic.row_bytes() * pic.height));
  pic = apply_geometry(std::move(pic), o.crop, o.rotate, o.flip_h, o.flip_v);
  const uint32_t full_w = shrink ? shrink->full_w : pic.width, full_h = shrink ? shrink->full_h : pic.height;
  const ResizePlan plan = plan_resize(o.resize, full_w, full_h, o.format);
  if (const auto size = resampled_size(plan, full_w, full_h))
    VELK_TRY(charge_job_memory(uint64_t(size->first) * size->second * pic.pixel_bytes()));
  pic = apply_resize(std::move(pic), plan, full_w, full_h);
  if (want_exif && !decoded.exif.empty()) {
    // A block we cannot walk safely is dropped rather than copied with an
    // orientation that would turn the upright picture again.
    if (!exif_block_sound(decoded.exif)) return out;
    // The camera's thumbnail shows the picture as it was stored: once the
    // output is anything else (turned upright, cut, turned, resized or drawn
    // on), it would show what the person changed or cut away.
    const bool turned_upright = o.auto_orient && exif_orientation(decoded.exif).value_or(1) != 1;
    const bool redrawn = turned_upright || o.crop || o.rotate != 0 || o.flip_h || o.flip_v || pic.width != full_w ||
                         pic.height != full_h || o.upscale || o.blur_faces || o.remove_background || o.watermark;
    std::optional<std::string> block = std::move(decoded.exif);
    if (redrawn) block = exif_for_redrawn(std::move(*block), pic.width, pic.height);
    if (block && o.auto_orient) block = exif_upright(std::move(*block));
    out.exif = std::move(block);
  }
  return out;
}

}  // namespace

Status load_image_pages(const fs::path& input, const ImageOptions& o, bool every_page,
                        const std::function<Status(LoadedPicture)>& page) {
  VELK_TRY_ASSIGN(bytes, read_picture_input(input));
  const std::optional<Shrink> shrink = plan_shrink(bytes, input, o);
  const MinSize min = shrink ? shrink->min : MinSize{};
  // A picture the rest of the job could not hold is refused from its header.
  const PictureFollowUpScope after(
      [&](uint64_t w, uint64_t h, uint64_t pixel_bytes) { return follow_up(o, shrink, w, h, pixel_bytes); });
  if (!every_page) {
    VELK_TRY_ASSIGN(decoded, decode_picture_input(bytes, input, o.auto_orient, min));
    std::string().swap(bytes);  // the file's bytes are not needed past the decoder
    const PictureFollowUpScope done([](uint64_t, uint64_t, uint64_t) { return uint64_t(0); });
    VELK_TRY_ASSIGN(loaded, finish_loading(std::move(decoded), o, shrink));
    return page(std::move(loaded));
  }
  return decode_picture_input_pages(
      bytes, input, o.auto_orient,
      [&](DecodedPicture decoded) -> Status {
        // Pictures decoded while this page is made (a picture watermark)
        // are not this input's.
        const PictureFollowUpScope done([](uint64_t, uint64_t, uint64_t) { return uint64_t(0); });
        VELK_TRY_ASSIGN(loaded, finish_loading(std::move(decoded), o, shrink));
        return page(std::move(loaded));
      },
      min);
}

Result<LoadedPicture> load_image(const fs::path& input, const ImageOptions& o) {
  std::optional<LoadedPicture> out;
  VELK_TRY(load_image_pages(input, o, false, [&](LoadedPicture loaded) -> Status {
    out = std::move(loaded);
    return {};
  }));
  return std::move(*out);
}

Result<std::vector<fs::path>> run_image_job(const std::vector<fs::path>& inputs, const fs::path& output_dir,
                                            const ImageOptions& o, const std::function<void(float)>& progress,
                                            const std::function<bool()>& cancelled) {
  const auto report = [&](float f) {
    if (progress) progress(f);
  };
  const auto is_cancelled = [&] { return cancelled && cancelled(); };
  // The watermark picture is read once, with the models, and stamped like
  // the inputs: every picture carries the logo as it was read.
  std::optional<ReadStamp> logo_stamp;
  if (o.watermark)
    if (auto* logo = std::get_if<watermark::Image>(&*o.watermark)) {
      VELK_TRY(check_input_file(logo->path));
      logo_stamp = ReadStamp::take(logo->path);
    }
  VELK_TRY_ASSIGN(models, load_image_models(o));
  const auto unchanged = [&](const ReadStamp& input) -> Status {
    VELK_TRY(input.unchanged());
    return logo_stamp ? logo_stamp->unchanged() : Status{};
  };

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
  PublishedOutputs outputs(is_cancelled);  // taken back when a later picture fails

  // PDF output takes every page of a picture file of several (a TIFF's
  // pages, an animation's frames), each as a page of its own.
  const auto add_pages = [&](size_t k, float share, std::vector<JpegPage>& pages) -> Status {
    return load_image_pages(inputs[k], o, true, [&](LoadedPicture loaded) -> Status {
      if (is_cancelled()) return AppError::cancelled();
      VELK_TRY_ASSIGN(finished, run_image_models(std::move(loaded.picture), models, o, tiles_of(k, share)));
      VELK_TRY_ASSIGN(page, jpeg_page(finished, o.quality, bg, loaded.density));
      pages.push_back(std::move(page));
      return {};
    });
  };

  // Each picture is stamped before it is read and checked before what was
  // made of it is saved: a picture saved meanwhile may have been read half old, half new.
  if (o.format == ImageFormat::Pdf && o.pdf_mode == PdfMode::Combined) {
    std::vector<JpegPage> pages;
    std::vector<ReadStamp> stamps;
    for (size_t k = 0; k < n; ++k) {
      if (is_cancelled()) return AppError::cancelled();
      const JobChargesScope charges;
      stamps.push_back(ReadStamp::take(inputs[k]));
      const Status added = add_pages(k, 0.95f, pages);
      // Among several pictures, the one that cannot be read is named.
      if (!added.ok()) {
        AppError cause = stamps.back().explain(added.error());
        return n > 1 ? naming_input(inputs[k], std::move(cause)) : cause;
      }
      report(0.95f * float(k + 1) / divisor);
    }
    const std::string pdf = images_to_pdf(pages);
    pages.clear();
    for (const auto& stamp : stamps) VELK_TRY(unchanged(stamp));
    const std::string stem = n == 0 ? "images" : image_output_name(o, n, 0, inputs.front());
    VELK_TRY_ASSIGN(path, save_output_file(output_dir, stem, "pdf", pdf, cancelled));
    report(1.0f);
    outputs.hold(std::move(path));
    return std::move(outputs).keep();
  }

  if (o.format == ImageFormat::Pdf) {
    for (size_t i = 0; i < n; ++i) {
      if (is_cancelled()) return AppError::cancelled();
      const JobChargesScope charges;
      std::vector<JpegPage> pages;
      const ReadStamp stamp = ReadStamp::take(inputs[i]);
      if (Status added = add_pages(i, 1.0f, pages); !added.ok()) return stamp.explain(added.error());
      report((float(i) + 0.5f) / divisor);
      if (is_cancelled()) return AppError::cancelled();
      const std::string pdf = images_to_pdf(pages);
      pages.clear();
      VELK_TRY(unchanged(stamp));
      VELK_TRY_ASSIGN(path, save_output_file(output_dir, image_output_name(o, n, i, inputs[i]), "pdf", pdf, cancelled));
      outputs.hold(std::move(path));
      report(float(i + 1) / divisor);
    }
    return std::move(outputs).keep();
  }

  for (size_t i = 0; i < n; ++i) {
    if (is_cancelled()) return AppError::cancelled();
    const JobChargesScope charges;
    const ReadStamp stamp = ReadStamp::take(inputs[i]);
    auto read = load_image(inputs[i], o);
    if (!read) return stamp.explain(read.error());
    auto& loaded = *read;
    VELK_TRY_ASSIGN(finished, run_image_models(std::move(loaded.picture), models, o, tiles_of(i, 1.0f)));
    loaded.picture = std::move(finished);
    report((float(i) + 0.5f) / divisor);
    if (is_cancelled()) return AppError::cancelled();
    VELK_TRY_ASSIGN(bytes, encode_output(loaded, o, bg));
    loaded = {};
    VELK_TRY(unchanged(stamp));
    VELK_TRY_ASSIGN(path, save_output_file(output_dir, image_output_name(o, n, i, inputs[i]),
                                           image_format_extension(o.format), bytes, cancelled));
    outputs.hold(std::move(path));
    report(float(i + 1) / divisor);
  }
  return std::move(outputs).keep();
}

}  // namespace velk
