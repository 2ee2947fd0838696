#pragma once
// Turning a selection on a frozen monitor picture into pixels: clamping,
// cropping and the colour of one pixel.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/result.h"
#include "engines/capture/capture_types.h"
#include "engines/picture/picture.h"

namespace velk {

// The selection cut to a W x H picture; nothing when it is empty. The sums
// are formed in 64 bits.
std::optional<Rect> clamp_selection(const Rect& r, uint32_t width, uint32_t height);

// InvalidOptions "the selected area is empty" for nothing.
Result<Rect> check_selection(std::optional<Rect> r);

// "#RRGGBB" in upper-case hexadecimal.
std::string color_code(uint8_t r, uint8_t g, uint8_t b);


// A sub-rectangle of an RGBA picture; `r` must lie inside it.
Picture crop_rgba(const Picture& pic, const Rect& r);

// The shot's frozen picture cut to the selection (clamped to the decoded
// picture). "screen capture failed: {}" when the file does not decode.
Result<Picture> crop_capture(const MonitorShot& shot, const Rect& r);

// The colour code of pixel (x, y) of a frozen picture; InvalidOptions
// "outside the screen" when the point is not in it.
Result<std::string> pick_pixel_color(const std::filesystem::path& image, uint32_t x, uint32_t y);

}  // namespace velk
