#pragma once
// The one place pictures are decoded from their file bytes into memory.
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "core/result.h"
#include "engines/image/picture.h"

namespace velk {

// Decoded pictures above this many pixels are refused rather than filling
// memory. Every decoder checks the declared size before allocating.
inline constexpr uint64_t kMaxDecodedPixels = uint64_t(1) << 28;

enum class PictureFormat { Jpeg, Png, Webp, Bmp, Unknown };

// The format of a picture file: by its first bytes when they are a known
// signature, else by the extension of `name` (letter case ignored).
PictureFormat sniff_picture_format(std::string_view head, const std::filesystem::path& name);

// Decodes a picture of any readable format into 1 (gray), 3 (RGB) or 4
// (RGBA) channels of 8 bits. Failures are UnsupportedFile with a plain
// detail that does not name the file; callers add the path where they show it.
Result<Picture> decode_picture(std::string_view bytes, const std::filesystem::path& name);

// Reads and decodes a picture file; a missing file is FileNotFound.
Result<Picture> decode_picture_file(const std::filesystem::path& path);

// A baseline or progressive JPEG of gray or colour (YCbCr or RGB) data as a
// 1- or 3-channel picture. With `min_width`, the decoder's own scaling
// (1/2, 1/4, 1/8) is used as far as the picture stays at least that wide:
// much faster than decoding in full and shrinking afterwards. CMYK and other
// layouts are refused with UnsupportedFile.
// `full_width` and `full_height`, when given, receive the stored size.
Result<Picture> decode_jpeg(std::string_view bytes, uint32_t min_width = 0, uint32_t* full_width = nullptr,
                            uint32_t* full_height = nullptr);

}  // namespace velk
