#pragma once
// Colour texts of the options ("#ffaa00" or "ffaa00"), shared by the image
// tools, the watermark and the PDF toolkit.
#include <cstdint>
#include <string_view>

#include "core/result.h"

namespace velk {

struct RgbColor {
  uint8_t r = 0;
  uint8_t g = 0;
  uint8_t b = 0;
  bool operator==(const RgbColor&) const = default;
};

// An optional "#" and exactly six hexadecimal digits; anything else is
// InvalidOptions "bad color \"...\"" quoting the text as received.
Result<RgbColor> parse_hex_color(std::string_view text);

}  // namespace velk
