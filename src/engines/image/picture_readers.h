#pragma once
// The format readers behind decode_picture, one file each. They give the
// picture in its own layout (16-bit samples and grey + alpha kept);
// decode_picture brings it to 8 bits where its callers need that.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.h"
#include "engines/image/image_decode.h"
#include "engines/image/picture.h"

namespace velk {

// Readers that find an EXIF block store it in `exif` (a TIFF structure,
// unchecked: exif_block.h walks it).
Result<Picture> decode_png(std::string_view bytes, std::string* exif = nullptr);
// Reduced while decoding as far as it stays at least `min` (shrink_denominator).
Result<Picture> decode_webp(std::string_view bytes, std::string* exif = nullptr, MinSize min = {});
// The size of the first frame and the EXIF block; false when damaged.
bool webp_header(std::string_view bytes, uint32_t* width, uint32_t* height, std::string* exif);
Result<Picture> decode_bmp(std::string_view bytes);
// The first frame; transparency becomes RGBA, otherwise RGB.
Result<Picture> decode_gif(std::string_view bytes);
// The largest entry; PNG entries through libpng, the others as BMP data.
Result<Picture> decode_ico(std::string_view bytes);

struct TiffPicture {
  Picture picture;  // RGBA, or RGB when the file has no alpha
  int orientation = 1;
};
// The first directory, with its Orientation tag (not applied).
Result<TiffPicture> decode_tiff(std::string_view bytes);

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
