// Lossy WebP output through libwebp.
#include <fmt/format.h>
#include <webp/encode.h>

#include "engines/picture/image_encode.h"

namespace velk {

// Lossy WebP through libwebp's simple encoding calls; `quality` is handed over as a float on
// libwebp's 0..100 scale.
Result<std::string> encode_webp(const Picture& pic, int quality) {
  if ((pic.channels != 3 && pic.channels != 4) || pic.bit_depth != 8 ||
      pic.pixels.size() < pic.row_bytes() * pic.height)
    return AppError::message("WebP encoding failed: the picture's pixels are incomplete");
  // The side limit is checked separately so that the message can name it.
  if (pic.width == 0 || pic.height == 0 || pic.width > WEBP_MAX_DIMENSION || pic.height > WEBP_MAX_DIMENSION)
    return AppError::message(fmt::format("WebP encoding failed: a WebP picture is at most {} pixels a side",
                                         WEBP_MAX_DIMENSION));
  uint8_t* out = nullptr;
  // The stride lets libwebp step through the rows exactly as the picture lays them out.
  const int stride = int(pic.row_bytes());
  const float q = float(quality);
  const size_t size = pic.channels == 4 ? WebPEncodeRGBA(pic.pixels.data(), int(pic.width), int(pic.height), stride, q, &out)
                                        : WebPEncodeRGB(pic.pixels.data(), int(pic.width), int(pic.height), stride, q, &out);
  std::string bytes;
  // The bytes are copied before WebPFree releases the encoder's buffer; a zero size or a null
  // output leaves `bytes` empty, and that is reported below.
  if (size && out) bytes.assign(reinterpret_cast<const char*>(out), size);
  WebPFree(out);
  if (bytes.empty()) return AppError::message("WebP encoding failed: the encoder gave no output");
  return bytes;
}

}  // namespace velk
