#pragma once
// Encoding pictures in memory: JPEG (libjpeg-turbo), PNG (libpng), WebP
// (libwebp), AVIF (libavif), TIFF (libtiff), and our own BMP and ICO writers.
// Every failure is a Message with the encoder's own text.
#include <string>
#include <string_view>

#include "core/result.h"
#include "engines/picture/picture.h"

namespace velk {

// Baseline JPEG at `quality` (1..100) of an 8-bit picture. Gray pictures stay
// gray; the alpha of RGBA pictures is dropped. An EXIF block (a TIFF
// structure) is written as an APP1 segment. Fails with the encoder's own text
// (a side of 0 or above 65500 pixels).
Result<std::string> encode_jpeg(const Picture& pic, int quality, std::string_view exif = {});

struct PngSettings {
  bool fast = false;      // deflate level 1 with every row filter tried, instead of the defaults
  std::string_view exif;  // written as an eXIf chunk when not empty
  // Deflate level 1 with the one "sub" row filter: quickest, for pictures
  // written and read back at once (frozen screens).
  bool fastest = false;
  // The one "up" row filter at the default deflate level: about half the
  // time of trying every filter for a few per cent more bytes (rendered
  // pages, where the encoder is most of the work).
  bool up_filter = false;
};
// PNG of grey, grey + alpha, RGB or RGBA at 8 or 16 bits, as given.
Result<std::string> encode_png(const Picture& pic, const PngSettings& settings = {});

// Lossy WebP at `quality` (0..100) of 8-bit RGB or RGBA.
Result<std::string> encode_webp(const Picture& pic, int quality);

// AVIF (aom, speed 8) of 8-bit RGB or RGBA; `quality` 1..100 sets the colour
// and alpha quantizers; the EXIF block goes into the file's metadata.
Result<std::string> encode_avif(const Picture& pic, int quality, std::string_view exif = {});

// TIFF of 8-bit RGB or RGBA with the library's default settings.
Result<std::string> encode_tiff(const Picture& pic);

// Uncompressed 24-bit BMP of an 8-bit RGB picture.
Result<std::string> encode_bmp(const Picture& pic);

// An icon holding one PNG-compressed picture of 8-bit RGBA, each side 1..256.
Result<std::string> encode_ico(const Picture& pic);

}  // namespace velk
