#pragma once
// Decoding pictures from their file bytes into memory.
#include <cstdint>
#include <string_view>

#include "core/result.h"
#include "engines/image/picture.h"

namespace velk {

// Decoded pictures above this many pixels are refused rather than filling
// memory.
inline constexpr uint64_t kMaxDecodedPixels = uint64_t(1) << 28;

// A baseline or progressive JPEG of gray or colour (YCbCr or RGB) data as a
// 1- or 3-channel picture. With `min_width`, the decoder's own scaling
// (1/2, 1/4, 1/8) is used as far as the picture stays at least that wide:
// much faster than decoding in full and shrinking afterwards. CMYK and other
// layouts are refused with UnsupportedFile.
// `full_width` and `full_height`, when given, receive the stored size.
Result<Picture> decode_jpeg(std::string_view bytes, uint32_t min_width = 0, uint32_t* full_width = nullptr,
                            uint32_t* full_height = nullptr);

}  // namespace velk
