#pragma once
// The format readers behind decode_picture, one file each.
#include <cstdint>
#include <string_view>

#include "core/result.h"
#include "engines/image/picture.h"

namespace velk {

Result<Picture> decode_png(std::string_view bytes);
Result<Picture> decode_webp(std::string_view bytes);
Result<Picture> decode_bmp(std::string_view bytes);

// The shared refusal of a declared size that is empty or above the cap.
Status check_decoded_size(uint64_t width, uint64_t height);

}  // namespace velk
