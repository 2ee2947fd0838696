#pragma once
// HEIC, HEIF and AVIF pictures through libheif: the primary image as
// interleaved RGB or RGBA, 16 bits when its luma has more than 8.
#include <cstdint>
#include <string_view>

#include "core/result.h"
#include "engines/picture/picture.h"

namespace velk {

// Whether the first bytes are a HEIF or AVIF file libheif can read.
bool is_heif(std::string_view head);

// The rotation and mirroring stored in the file are applied when `orient`
// is set and ignored otherwise. Failures are UnsupportedFile with libheif's
// text; a picture above `max_bytes` of pixels is refused before decoding.
Result<Picture> decode_heif(std::string_view bytes, bool orient, uint64_t max_bytes);

}  // namespace velk
