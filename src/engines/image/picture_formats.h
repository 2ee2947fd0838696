#pragma once
// The per-format readers behind the picture decoder (image_decode.h); only
// the decoder calls them. Each checks the declared size against `max_bytes`
// before allocating and fails with UnsupportedFile and a plain detail.
#include <cstdint>
#include <string_view>

#include "core/result.h"
#include "engines/image/picture.h"

namespace velk {

// The refusal of a picture whose pixels would take more than the limit.
AppError picture_too_large(uint64_t width, uint64_t height);
// Whether width x height pixels of `pixel_bytes` each fit in `max_bytes`.
bool picture_fits(uint64_t width, uint64_t height, uint64_t pixel_bytes, uint64_t max_bytes);

// The first frame; transparency becomes RGBA, otherwise RGB.
Result<Picture> decode_gif(std::string_view bytes, uint64_t max_bytes);

struct TiffPicture {
  Picture picture;  // RGBA, or RGB when the file has no alpha
  int orientation = 1;
};
// The first directory, with its Orientation tag.
Result<TiffPicture> decode_tiff(std::string_view bytes, uint64_t max_bytes);

}  // namespace velk
