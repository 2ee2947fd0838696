#pragma once
// The EXIF block of a picture: a TIFF structure ("II" or "MM", 42, the
// offset of the first directory, then the directories). It is outside input,
// so every offset and count is checked against the block's length.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engines/picture/pixel_density.h"

namespace velk {

// Whether the first directory and each of its entries (with the data an
// entry points to) lie inside the block.
bool exif_block_sound(std::string_view block);

// The orientation (1..8) of the first directory's tag 274; none when the
// block has no such entry, holds another value or is not sound.
std::optional<int> exif_orientation(std::string_view block);

// The first directory's XResolution and YResolution (tags 282 and 283) in
// pixels per inch, by its ResolutionUnit (tag 296: inches unless it says
// centimetres; 1, no unit, gives none); none when either is missing or zero.
std::optional<PixelDensity> exif_density(std::string_view block);

// The block with its orientation entry set to 1 (a block without one is
// returned unchanged); none when the block is not sound, so it is not written.
std::optional<std::string> exif_upright(std::string block);

// Whether the block links a second directory (IFD1: the thumbnail's).
bool exif_has_thumbnail(std::string_view block);

// The block without its thumbnail: the first directory's link to the next
// one cut, the thumbnail's directory and the pictures it points to wiped, and
// dropped from the end of the block where they lie there (as cameras write
// them). A block without a thumbnail is returned unchanged; none when the
// block is not sound, so it is not written.
std::optional<std::string> exif_without_thumbnail(std::string block);

// The block for a picture drawn anew at `width` x `height` (cut, turned,
// resized or drawn on): without the thumbnail (as exif_without_thumbnail),
// without the camera's MakerNote (tag 37500 of the Exif directory, where
// cameras keep previews of the whole picture of their own), and with the
// Exif directory's PixelXDimension and PixelYDimension (tags 40962, 40963)
// the new size. None when the block is not sound, so it is not written.
std::optional<std::string> exif_for_redrawn(std::string block, uint32_t width, uint32_t height);

// The block with only the size tags set to `width` x `height` (a model may
// change the size after the block was made ready); none when not sound.
std::optional<std::string> exif_with_size(std::string block, uint32_t width, uint32_t height);

// The TIFF structure inside a JPEG APP1 payload, i.e. after "Exif\0\0"
// (also accepted without that header, as some PNG and WebP writers do).
std::string_view exif_payload(std::string_view app1);

}  // namespace velk
