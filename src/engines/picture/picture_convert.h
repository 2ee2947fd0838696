#pragma once
// Conversions between the pixel layouts of Picture (grey, grey + alpha, RGB,
// RGBA at 8 or 16 bits) and flattening transparency over a colour.
#include <cstdint>

#include "engines/picture/hex_color.h"
#include "engines/picture/picture.h"

namespace velk {

// The picture with `channels` channels (1, 2, 3 or 4) of 8 bits: 16-bit
// samples are rounded to 8 bits, grey is copied into red, green and blue,
// colour becomes grey by its luma, a missing alpha is opaque.
Picture convert_picture(const Picture& pic, uint32_t channels);
inline Picture to_rgb8(const Picture& pic) { return convert_picture(pic, 3); }
inline Picture to_rgba8(const Picture& pic) { return convert_picture(pic, 4); }

// An 8-bit RGB picture: without alpha the plain conversion; with alpha each
// channel becomes (c * a + bg * (255 - a) + 127) / 255.
Picture flatten_alpha(const Picture& pic, RgbColor background);

}  // namespace velk
