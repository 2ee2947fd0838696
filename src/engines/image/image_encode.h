#pragma once
// JPEG (libjpeg-turbo) and PNG (libpng) encoding of pictures in memory.
#include <string>

#include "core/result.h"
#include "engines/image/picture.h"

namespace velk {

// Baseline JPEG at `quality` (1..100). Gray pictures stay gray; the alpha of
// RGBA pictures is dropped. Fails with the encoder's own text (a side of 0 or
// above 65500 pixels).
Result<std::string> encode_jpeg(const Picture& pic, int quality);

// PNG with the encoder's default settings; gray, RGB or RGBA as given.
// `zlib_level` 0..9 trades size for speed (1 for pictures written and read
// back at once, such as frozen screens; levels 0..2 also use the one "sub"
// row filter); -1 keeps zlib's default.
Result<std::string> encode_png(const Picture& pic, int zlib_level = -1);

}  // namespace velk
