#pragma once
// The one place pictures are decoded from their file bytes into memory.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "engines/picture/decode_limits.h"
#include "engines/picture/picture.h"
#include "engines/picture/pixel_density.h"

namespace velk {

enum class PictureFormat { Jpeg, Png, Webp, Bmp, Gif, Tiff, Ico, Heif, Unknown };

// The format of a picture file: by its first bytes when they are a known
// signature, else by the extension of `name` (letter case ignored).
PictureFormat sniff_picture_format(std::string_view head, const std::filesystem::path& name);

// Decodes a picture of any readable format into 1 (gray), 3 (RGB) or 4
// (RGBA) channels of 8 bits, upright by its orientation (as it is shown);
// of a file of several pages or frames, the first. Failures are UnsupportedFile with a plain
// detail that does not name the file; callers add the path where they show it.
Result<Picture> decode_picture(std::string_view bytes, const std::filesystem::path& name);

// Reads and decodes a picture file; a missing file is FileNotFound.
Result<Picture> decode_picture_file(const std::filesystem::path& path);

// Pictures that embed an ICC colour profile come in sRGB, turned through it.
// A picture in the layout it is stored in (grey, grey + alpha, RGB or RGBA at
// 8 or 16 bits) with its EXIF block (a TIFF structure, or empty) and the
// density it states (its own header's, else its EXIF block's), when usable
// (usable_density), across and down as the picture is given.
struct DecodedPicture {
  Picture picture;
  std::string exif;
  std::optional<PixelDensity> density;
};
// Like decode_picture, keeping the layout; with `orient` the picture is
// turned upright by its orientation (EXIF, the TIFF tag, HEIF's own
// transformations), otherwise it comes as stored. JPEG and WebP pictures
// are read at the reduction that keeps `shrink` (see read_shrink_header).
Result<DecodedPicture> decode_picture_full(std::string_view bytes, const std::filesystem::path& name, bool orient,
                                           MinSize shrink = {});

// Every picture a file holds, in order, each decoded as decode_picture_full
// decodes one: the pages of a TIFF, the frames of an animated GIF or WebP
// (each as it shows once drawn), the one picture of any other file. Each is
// handed to `page` in turn; its error ends the reading. What the job's
// memory account was charged for a page is given back once `page` returns.
// `shrink` applies to the formats that hold one picture.
Status decode_picture_pages(std::string_view bytes, const std::filesystem::path& name, bool orient,
                            const std::function<Status(DecodedPicture)>& page, MinSize shrink = {});

// The stored size and EXIF orientation of a picture whose decoder can
// shrink it while reading (JPEG, WebP); nothing for other formats.
struct ShrinkHeader {
  uint32_t width = 0;
  uint32_t height = 0;
  int orientation = 1;
};
std::optional<ShrinkHeader> read_shrink_header(std::string_view bytes, const std::filesystem::path& name);

}  // namespace velk
