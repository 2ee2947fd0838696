#pragma once
// What every picture reader shares: the cap on decoded sizes, the shrink
// while decoding, and the little-endian header fields of BMP and ICO.
#include <cstdint>
#include <functional>
#include <string_view>

#include "core/result.h"

namespace velk {

// The most a decoder may hold for one picture (its pixels and what it reads
// them through): past it a picture is refused rather than filling memory (a
// 60-byte PNG can declare 60000 x 60000). Every decoder checks the declared
// size before allocating.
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

// What a job will hold beside a picture once it is decoded (the copies its
// steps make, the resized picture, the encoder's buffers), from the decoded
// picture's size and the bytes of one of its pixels. Counted low where the
// header cannot tell (an orientation, a model's work): it only refuses what
// could never finish.
using PictureFollowUp = std::function<uint64_t(uint64_t width, uint64_t height, uint64_t pixel_bytes)>;

// Makes `follow_up` count in the size checks of the pictures decoded on this
// thread until the scope ends, so that a picture its job could not finish is
// refused from its header rather than after its pixels were read.
class PictureFollowUpScope {
 public:
  explicit PictureFollowUpScope(PictureFollowUp follow_up);
  ~PictureFollowUpScope();
  PictureFollowUpScope(const PictureFollowUpScope&) = delete;
  PictureFollowUpScope& operator=(const PictureFollowUpScope&) = delete;

 private:
  PictureFollowUp follow_up_;
  const PictureFollowUp* previous_;
};

// The one size check of a picture a decoder is about to make: `width` x
// `height` pixels of `pixel_bytes` each, and `working` bytes the decoder
// holds beside them while it reads (a raster in another layout, a
// compressed copy of the whole picture). Refused, before anything is
// allocated: when the size is empty; when the running job's account
// (sandbox/memory_budget.h) cannot take the pixels, the working bytes and what
// the job will need afterwards (PictureFollowUpScope), with the account's
// sentence; when the pixels and working bytes pass kMaxDecodedBytes. Otherwise
// the pixels and working bytes are charged to the job. Call it once per
// picture, right before allocating.
Status check_decoded_size(uint64_t width, uint64_t height, uint64_t pixel_bytes = 4, uint64_t working = 0);
// Only the refusal by kMaxDecodedBytes, for checks that come before the charge.
Status check_decoded_cap(uint64_t width, uint64_t height, uint64_t pixel_bytes = 4);

}  // namespace velk
