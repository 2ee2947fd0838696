#pragma once
// A picture in memory: rows packed without padding, 1 (grey), 2 (grey and
// alpha), 3 (RGB) or 4 (RGBA) channels per pixel, 8 or 16 bits a sample.
// 16-bit samples are stored in the machine's byte order.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace velk {

struct Picture {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t channels = 0;
  std::vector<uint8_t> pixels;
  uint32_t bit_depth = 8;

  size_t sample_bytes() const { return bit_depth == 16 ? 2 : 1; }
  size_t pixel_bytes() const { return size_t(channels) * sample_bytes(); }
  size_t row_bytes() const { return size_t(width) * pixel_bytes(); }
  bool has_alpha() const { return channels == 2 || channels == 4; }
  uint16_t* samples16() { return reinterpret_cast<uint16_t*>(pixels.data()); }
  const uint16_t* samples16() const { return reinterpret_cast<const uint16_t*>(pixels.data()); }
};

}  // namespace velk
