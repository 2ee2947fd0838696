/*
 * Decodes and checks the image job's options. The describe overloads map each option type to its
 * JSON names once, in function-local statics. opts::decode_options and opts::schema_document build
 * on these, and parse_image_options then checks the ranges the decoding does not, returning the
 * first failure as an invalid_options error.
 */
#include "engines/image/image_options.h"

#include <cmath>

#include "core/text_rules.h"
#include "engines/picture/hex_color.h"

namespace velk {

// The array is indexed by the enum's value, so the names must stay in the order of ImageFormat's
// values.
const char* image_format_extension(ImageFormat f) {
  static constexpr const char* names[] = {"jpg", "png", "webp", "avif", "bmp", "tiff", "ico", "pdf"};
  return names[static_cast<int>(f)];
}

// Only these formats carry an EXIF block out; finish_loading drops the block for any other format,
// even with keepMetadata.
bool image_format_keeps_exif(ImageFormat f) {
  return f == ImageFormat::Jpg || f == ImageFormat::Png || f == ImageFormat::Avif;
}

// Describes sit in the types' own namespaces so the decoder finds them.
static const auto& describe(opts::Tag<ImageFormat>) {
  // Each entry pairs a JSON string with its value; the static is built on the first call and
  // reused after that.
  static const auto d = opts::enumeration<ImageFormat>(
      {{"jpg", ImageFormat::Jpg}, {"png", ImageFormat::Png}, {"webp", ImageFormat::Webp}, {"avif", ImageFormat::Avif},
       {"bmp", ImageFormat::Bmp}, {"tiff", ImageFormat::Tiff}, {"ico", ImageFormat::Ico}, {"pdf", ImageFormat::Pdf}});
  return d;
}

static const auto& describe(opts::Tag<Fit>) {
  static const auto d = opts::enumeration_with_index<Fit>(
      {{"stretch", Fit::Stretch}, {"contain", Fit::Contain}, {"cover", Fit::Cover}});
  return d;
}

static const auto& describe(opts::Tag<PdfMode>) {
  static const auto d =
      opts::enumeration<PdfMode>({{"perImage", PdfMode::PerImage}, {"combined", PdfMode::Combined}});
  return d;
}

static const auto& describe(opts::Tag<WatermarkPosition>) {
  static const auto d = opts::enumeration_with_index<WatermarkPosition>(
      {{"topLeft", WatermarkPosition::TopLeft},
       {"topRight", WatermarkPosition::TopRight},
       {"bottomLeft", WatermarkPosition::BottomLeft},
       {"bottomRight", WatermarkPosition::BottomRight},
       {"center", WatermarkPosition::Center}});
  return d;
}

namespace resize {
static const auto& describe(opts::Tag<Percent>) {
  // The range of percent, 1-1000, is checked later by check_resize, not by the decoding.
  static const auto d = opts::record<Percent>("Percent", opts::field("percent", &Percent::percent));
  return d;
}
static const auto& describe(opts::Tag<Max>) {
  static const auto d =
      opts::record<Max>("Max", opts::field("width", &Max::width), opts::field("height", &Max::height));
  return d;
}
static const auto& describe(opts::Tag<Exact>) {
  static const auto d = opts::record<Exact>("Exact", opts::field("width", &Exact::width),
                                            opts::field("height", &Exact::height), opts::field("fit", &Exact::fit));
  return d;
}
// Found through the variant's alternatives, which live here.
static const auto& describe(opts::Tag<Resize>) {
  // The "mode" key names the alternative; "none" carries no fields and makes plan_resize leave the
  // size as it is.
  static const auto d = opts::tagged<Resize>(
      "Resize", "mode", opts::alt<resize::None>("none", "None"), opts::alt<resize::Percent>("percent", "Percent"),
      opts::alt<resize::Max>("max", "Max"), opts::alt<resize::Exact>("exact", "Exact"));
  return d;
}
}  // namespace resize

namespace watermark {
static const auto& describe(opts::Tag<Text>) {
  static const auto d = opts::record<Text>(
      "Text", opts::field("text", &Text::text), opts::field("size", &Text::size, opts::with_default),
      opts::field("opacity", &Text::opacity, opts::with_default),
      opts::field("position", &Text::position, opts::with_default),
      opts::field("color", &Text::color, opts::with_default));
  return d;
}
static const auto& describe(opts::Tag<Image>) {
  static const auto d = opts::record<Image>(
      "Image", opts::field("path", &Image::path), opts::field("size", &Image::size, opts::with_default),
      opts::field("opacity", &Image::opacity, opts::with_default),
      opts::field("position", &Image::position, opts::with_default));
  return d;
}
static const auto& describe(opts::Tag<Watermark>) {
  // The "kind" key picks a text or a picture watermark.
  static const auto d = opts::tagged<Watermark>("Watermark", "kind", opts::alt<watermark::Text>("text", "Text"),
                                                opts::alt<watermark::Image>("image", "Image"));
  return d;
}
}  // namespace watermark

static const auto& describe(opts::Tag<CropBox>) {
  static const auto d =
      opts::record<CropBox>("CropBox", opts::field("x", &CropBox::x), opts::field("y", &CropBox::y),
                            opts::field("w", &CropBox::w), opts::field("h", &CropBox::h));
  return d;
}

static const auto& describe(opts::Tag<ImageOptions>) {
  using O = ImageOptions;
  // format, watermark, rename, crop and upscale are the fields declared without
  // opts::with_default.
  static const auto d = opts::record<O>(
      "ImageOptions", opts::field("format", &O::format), opts::field("quality", &O::quality, opts::with_default),
      opts::field("resize", &O::resize, opts::with_default),
      opts::field("background", &O::background, opts::with_default),
      opts::field("pdfMode", &O::pdf_mode, opts::with_default),
      opts::field("autoOrient", &O::auto_orient, opts::with_default),
      opts::field("keepMetadata", &O::keep_metadata, opts::with_default), opts::field("watermark", &O::watermark),
      opts::field("rename", &O::rename), opts::field("crop", &O::crop),
      opts::field("rotate", &O::rotate, opts::with_default), opts::field("flipH", &O::flip_h, opts::with_default),
      opts::field("flipV", &O::flip_v, opts::with_default),
      opts::field("blurFaces", &O::blur_faces, opts::with_default), opts::field("upscale", &O::upscale),
      opts::field("removeBackground", &O::remove_background, opts::with_default));
  return d;
}

// The schema comes from the same describe overloads as the decoding, so both name the same keys.
Result<velk::Json> image_options_schema() { return opts::schema_document<ImageOptions>(); }

namespace {

// Inclusive range test in 32-bit arithmetic; NaN fails.
bool within(float v, float lo, float hi) { return v >= lo && v <= hi; }

// None passes unchecked; every given size must be 1-20000 pixels, the same cap plan_resize puts on
// percent results.
Status check_resize(const Resize& r) {
  const auto size_ok = [](uint32_t v) { return v >= 1 && v <= 20000; };
  if (auto* p = std::get_if<resize::Percent>(&r)) {
    if (!within(p->percent, 1.f, 1000.f)) return AppError::invalid_options("percent must be 1-1000");
  } else if (auto* m = std::get_if<resize::Max>(&r)) {
    // A Max with neither side would leave both sides unbounded and never resize, so it is refused.
    if (!m->width && !m->height) return AppError::invalid_options("max size needs a width or a height");
    if ((m->width && !size_ok(*m->width)) || (m->height && !size_ok(*m->height)))
      return AppError::invalid_options("size out of range");
  } else if (auto* e = std::get_if<resize::Exact>(&r)) {
    if (!size_ok(e->width) || !size_ok(e->height)) return AppError::invalid_options("size out of range");
  }
  return {};
}

// Every value must be finite and within 0..1, and the box at least 1% of the picture each way.
bool crop_inside(const CropBox& c) {
  for (float v : {c.x, c.y, c.w, c.h})
    if (!std::isfinite(v) || !within(v, 0.f, 1.f)) return false;
  const float sum_x = c.x + c.w;
  const float sum_y = c.y + c.h;
  // The 0.001 slack lets a box whose x+w or y+h lands a float rounding step above 1 pass;
  // apply_geometry clamps the box to the picture anyway.
  return c.w >= 0.01f && c.h >= 0.01f && sum_x <= 1.001f && sum_y <= 1.001f;
}

// Size is in percent, but opacity is a fraction although its message speaks in percent: an opacity
// of 0.04 (4%) is refused.
Status check_size_and_opacity(float size, float opacity) {
  if (!within(size, 0.5f, 100.f)) return AppError::invalid_options("watermark size must be 0.5-100%");
  if (!within(opacity, 0.05f, 1.f)) return AppError::invalid_options("watermark opacity must be 5-100%");
  return {};
}

Status check_watermark(const Watermark& w) {
  if (auto* t = std::get_if<watermark::Text>(&w)) {
    // Blank text is refused, as is text of over 200 by char_count; the colour must also parse as a
    // hex colour.
    if (is_blank(t->text) || char_count(t->text) > 200)
      return AppError::invalid_options("watermark text must be 1-200 characters");
    VELK_TRY(parse_hex_color(t->color));
    return check_size_and_opacity(t->size, t->opacity);
  }
  // A picture watermark's path is checked only when the job runs, by check_input_file in
  // run_image_job.
  const auto& i = std::get<watermark::Image>(w);
  return check_size_and_opacity(i.size, i.opacity);
}

}  // namespace

// The checks run in this order and the first failure is returned; the background colour is parsed
// here only to check it, and run_image_job parses it again.
Result<ImageOptions> parse_image_options(const velk::Json& raw) {
  VELK_TRY_ASSIGN(o, opts::decode_options<ImageOptions>(raw));
  if (o.quality < 1 || o.quality > 100) return AppError::invalid_options("quality must be 1-100");
  VELK_TRY(check_resize(o.resize));
  // upscale is optional; when present it is the factor, and only 2 or 4 are taken.
  if (o.upscale && *o.upscale != 2 && *o.upscale != 4) return AppError::invalid_options("upscale by 2 or 4");
  // Any other angle, such as 45, is refused, since apply_geometry hands rotate to rotate_picture
  // as it is.
  if (o.rotate != 0 && o.rotate != 90 && o.rotate != 180 && o.rotate != 270)
    return AppError::invalid_options("rotate by 90, 180 or 270 degrees");
  if (o.crop && !crop_inside(*o.crop)) return AppError::invalid_options("the crop area is outside the picture");
  VELK_TRY(parse_hex_color(o.background));
  if (o.watermark) VELK_TRY(check_watermark(*o.watermark));
  // A blank name pattern is refused, as is one of over 120 by char_count.
  if (o.rename && (is_blank(*o.rename) || char_count(*o.rename) > 120))
    return AppError::invalid_options("the name pattern must be 1-120 characters");
  return o;
}

}  // namespace velk
