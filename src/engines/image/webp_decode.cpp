// Still WebP pictures through libwebp, as RGB or RGBA.
#include <webp/decode.h>

#include "engines/image/picture_readers.h"

namespace velk {

Result<Picture> decode_webp(std::string_view bytes) {
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  WebPBitstreamFeatures features;
  // WebPGetFeatures reads only the header, so animation and size are known before any pixel buffer
  // exists.
  if (WebPGetFeatures(data, bytes.size(), &features) != VP8_STATUS_OK) {
    return AppError::unsupported_file("could not read the WebP picture: the file is damaged");
  }
  if (features.has_animation) return AppError::unsupported_file("animated WebP pictures cannot be read");
  // The size limit is checked before allocating width × height pixels.
  if (auto size = check_decoded_size(uint32_t(features.width), uint32_t(features.height)); !size) {
    return size.error();
  }
  Picture pic;
  pic.width = uint32_t(features.width);
  pic.height = uint32_t(features.height);
  pic.channels = features.has_alpha ? 4 : 3;
  pic.pixels.resize(pic.row_bytes() * pic.height);
  const int stride = int(pic.row_bytes());
  // The Into variants write into the caller's buffer at the given stride and return null when
  // decoding fails or the buffer is too small. The channel count chosen above decides which
  // variant runs.
  const uint8_t* out = features.has_alpha
                           ? WebPDecodeRGBAInto(data, bytes.size(), pic.pixels.data(), pic.pixels.size(), stride)
                           : WebPDecodeRGBInto(data, bytes.size(), pic.pixels.data(), pic.pixels.size(), stride);
  if (!out) return AppError::unsupported_file("could not read the WebP picture: the file is damaged");
  return pic;
}

}  // namespace velk
