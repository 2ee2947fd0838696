#pragma once
// What every picture reader shares: the cap on decoded sizes, the shrink
// while decoding, and the little-endian header fields of BMP and ICO.
#include <cstdint>
#include <string_view>

#include "core/result.h"

namespace velk {

// Decoded pictures whose pixels would take more than this are refused
// rather than filling memory (a 60-byte PNG can declare 60000 x 60000).
// Every decoder checks the declared size before allocating.
inline constexpr uint64_t kMaxDecodedBytes = uint64_t(1) << 30;
// The same limit in pixels of four bytes.
inline constexpr uint64_t kMaxDecodedPixels = kMaxDecodedBytes / 4;

// The least size, in the picture's stored orientation, that a decoder able
// to shrink while it reads (JPEG, WebP) may give; 0 leaves that side free.
// A width alone is the PDF engine's bound.
struct MinSize {
  uint32_t width = 0;
  uint32_t height = 0;
  MinSize(uint32_t w = 0, uint32_t h = 0) : width(w), height(h) {}  // NOLINT: a width alone converts
  bool any() const { return width > 0 || height > 0; }
};

// The decoder's reduction (1, 2, 4 or 8) of a w x h picture: the largest
// whose result, each side rounded up, is still at least `min`.
uint32_t shrink_denominator(uint32_t width, uint32_t height, MinSize min);

// Little-endian fields of BMP and ICO headers; the caller checks the bounds.
inline uint32_t read_le32(std::string_view b, size_t at) {
  const auto* p = reinterpret_cast<const unsigned char*>(b.data() + at);
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint16_t read_le16(std::string_view b, size_t at) {
  const auto* p = reinterpret_cast<const unsigned char*>(b.data() + at);
  return uint16_t(p[0] | p[1] << 8);
}

// The shared refusal of a declared size that is empty or whose pixels, at
// `pixel_bytes` each, would take more than kMaxDecodedBytes; otherwise the
// pixels are charged to the running job's memory (core/memory_budget.h),
// which refuses them past the job's limit. Call it once, right before
// allocating.
Status check_decoded_size(uint64_t width, uint64_t height, uint64_t pixel_bytes = 4);
// Only the refusal by kMaxDecodedBytes, for checks that come before the charge.
Status check_decoded_cap(uint64_t width, uint64_t height, uint64_t pixel_bytes = 4);

}  // namespace velk
