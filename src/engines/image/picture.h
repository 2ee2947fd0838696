#pragma once
// An 8-bit picture in memory: rows packed without padding, 1 (gray),
// 3 (RGB) or 4 (RGBA) channels per pixel.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace velk {

struct Picture {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t channels = 0;
  std::vector<uint8_t> pixels;

  size_t row_bytes() const { return size_t(width) * channels; }
};

}  // namespace velk
