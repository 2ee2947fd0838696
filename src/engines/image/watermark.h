#pragma once
// Drawing the job's watermark on a picture: a line of text in an installed
// font (FreeType, shaped by text_shaping.h), or a second picture scaled to a share of the width, placed
// in one of five positions and blended with an opacity.
#include <cstdint>

#include "core/result.h"
#include "engines/image/image_options.h"
#include "engines/picture/picture.h"

namespace velk {

// The picture as 8-bit RGBA with the watermark on it. Only the part of the
// overlay that lands on the picture is built, so a huge text or logo costs
// no more than the picture. A picture watermark is drawn from `logo`, the
// job's one reading of it (read_watermark_logo); without it, it is read here.
Result<Picture> draw_watermark(Picture picture, const Watermark& watermark, const Picture* logo = nullptr);

// The picture a picture watermark names, decoded; its failure reads
// "watermark image: {why}".
Result<Picture> read_watermark_logo(const watermark::Image& watermark);

// Where an ow x oh overlay's top-left corner lands on a W x H picture.
struct OverlaySpot {
  int64_t x = 0;
  int64_t y = 0;
};
OverlaySpot place_overlay(uint32_t width, uint32_t height, uint64_t ow, uint64_t oh, WatermarkPosition position);

// The text overlay's measures for a picture `width` pixels wide.
struct TextMeasure {
  float px = 0;          // font size: highest ascender to lowest descender
  float pad = 0;         // shadow offset
  uint64_t height = 0;   // of the text's canvas
};
TextMeasure text_measure(uint32_t width, float size_percent);

}  // namespace velk
