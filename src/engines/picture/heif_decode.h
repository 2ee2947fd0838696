#pragma once
// HEIC, HEIF and AVIF pictures through libheif: the primary image as
// interleaved RGB or RGBA, 16 bits when its luma has more than 8, brought to
// sRGB from the colour its file states (an ICC profile or an nclx box).
#include <cstdint>
#include <string_view>

#include "core/result.h"
#include "engines/picture/picture.h"

namespace velk {

// Whether the first bytes are a HEIF or AVIF file libheif can read.
bool is_heif(std::string_view head);

// The rotation and mirroring stored in the file are applied when `orient`
// is set and ignored otherwise. Failures are UnsupportedFile with libheif's
// text; a picture whose sides pass what `max_bytes` allows is refused by
// libheif, and one check_decoded_size refuses before decoding (which sets
// `size_refused`).
Result<Picture> decode_heif(std::string_view bytes, bool orient, uint64_t max_bytes, bool* size_refused = nullptr);

}  // namespace velk
