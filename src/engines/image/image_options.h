#pragma once
// The options of an "image" job: what the pictures become and how they are
// cut, turned, resized, watermarked and named. Decoded and checked by
// parse_image_options, so the engine never meets an out-of-range value.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "core/json.h"
#include "core/result.h"
#include "jobs/options_decoder.h"

namespace velk {

// The position is the format's index: it picks encoder and extension.
enum class ImageFormat { Jpg, Png, Webp, Avif, Bmp, Tiff, Ico, Pdf };
// "jpg", "png", ... as written in output names.
const char* image_format_extension(ImageFormat f);
// Formats that carry the EXIF block over with keepMetadata.
bool image_format_keeps_exif(ImageFormat f);

enum class Fit { Stretch, Contain, Cover };
enum class PdfMode { PerImage, Combined };
enum class WatermarkPosition { TopLeft, TopRight, BottomLeft, BottomRight, Center };

namespace resize {
struct None {};
struct Percent {
  float percent = 100;
};
struct Max {
  std::optional<uint32_t> width;
  std::optional<uint32_t> height;
};
struct Exact {
  uint32_t width = 0;
  uint32_t height = 0;
  Fit fit = Fit::Contain;
};
}  // namespace resize
using Resize = std::variant<resize::None, resize::Percent, resize::Max, resize::Exact>;

namespace watermark {
struct Text {
  std::string text;
  float size = 4;
  float opacity = 0.6f;
  WatermarkPosition position = WatermarkPosition::BottomRight;
  std::string color = "#ffffff";
};
struct Image {
  std::filesystem::path path;
  float size = 20;
  float opacity = 0.6f;
  WatermarkPosition position = WatermarkPosition::BottomRight;
};
}  // namespace watermark
using Watermark = std::variant<watermark::Text, watermark::Image>;

struct CropBox {
  float x = 0;
  float y = 0;
  float w = 1;
  float h = 1;
};

struct ImageOptions {
  ImageFormat format = ImageFormat::Jpg;
  uint8_t quality = 85;
  Resize resize;
  std::string background = "#ffffff";
  PdfMode pdf_mode = PdfMode::PerImage;
  bool auto_orient = true;
  bool keep_metadata = false;
  std::optional<Watermark> watermark;
  std::optional<std::string> rename;
  std::optional<CropBox> crop;
  uint16_t rotate = 0;
  bool flip_h = false;
  bool flip_v = false;
  bool blur_faces = false;
  std::optional<uint8_t> upscale;
  bool remove_background = false;
};

// Decodes the job's options and checks every value in the documented order;
// the first failure is InvalidOptions with its sentence. Touches no file.
Result<ImageOptions> parse_image_options(const velk::Json& raw);

// The JSON Schema of these options, printed from the table that decodes them.
Result<velk::Json> image_options_schema();

}  // namespace velk
