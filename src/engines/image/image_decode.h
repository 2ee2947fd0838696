#pragma once
// The one place pictures are decoded from their file bytes into memory.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "engines/image/picture.h"

namespace velk {

// Decoded pictures whose pixels would take more than this are refused
// rather than filling memory (a 60-byte PNG can declare 60000 x 60000).
// Every decoder checks the declared size before allocating.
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

enum class PictureFormat { Jpeg, Png, Webp, Bmp, Gif, Tiff, Ico, Heif, Unknown };

// The format of a picture file: by its first bytes when they are a known
// signature, else by the extension of `name` (letter case ignored).
PictureFormat sniff_picture_format(std::string_view head, const std::filesystem::path& name);

// Decodes a picture of any readable format into 1 (gray), 3 (RGB) or 4
// (RGBA) channels of 8 bits. Failures are UnsupportedFile with a plain
// detail that does not name the file; callers add the path where they show it.
Result<Picture> decode_picture(std::string_view bytes, const std::filesystem::path& name);

// Reads and decodes a picture file; a missing file is FileNotFound.
Result<Picture> decode_picture_file(const std::filesystem::path& path);

// A picture in the layout it is stored in (grey, grey + alpha, RGB or RGBA at
// 8 or 16 bits) with its EXIF block (a TIFF structure, or empty).
struct DecodedPicture {
  Picture picture;
  std::string exif;
};
// Like decode_picture, keeping the layout; with `orient` the picture is
// turned upright by its orientation (EXIF, the TIFF tag, HEIF's own
// transformations), otherwise it comes as stored. JPEG and WebP pictures
// are read at the reduction that keeps `shrink` (see read_shrink_header).
Result<DecodedPicture> decode_picture_full(std::string_view bytes, const std::filesystem::path& name, bool orient,
                                           MinSize shrink = {});

// The stored size and EXIF orientation of a picture whose decoder can
// shrink it while reading (JPEG, WebP); nothing for other formats.
struct ShrinkHeader {
  uint32_t width = 0;
  uint32_t height = 0;
  int orientation = 1;
};
std::optional<ShrinkHeader> read_shrink_header(std::string_view bytes, const std::filesystem::path& name);

// A baseline or progressive JPEG of gray or colour (YCbCr, RGB, or CMYK and
// YCCK turned to RGB) data as a 1- or 3-channel picture. With `min`, the decoder's own scaling
// (1/2, 1/4, 1/8 in the DCT) is used as far as the picture stays at least
// that large (shrink_denominator): much faster than decoding in full and
// shrinking afterwards. Other layouts are refused with UnsupportedFile.
// `full_width` and `full_height`, when given, receive the stored size;
// `exif`, when given, the payload of the EXIF segment.
Result<Picture> decode_jpeg(std::string_view bytes, MinSize min = {}, uint32_t* full_width = nullptr,
                            uint32_t* full_height = nullptr, std::string* exif = nullptr);

}  // namespace velk
