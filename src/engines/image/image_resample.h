#pragma once
// Resampling of pictures with the Lanczos filter of radius 3 (shared by the
// image tools and the PDF image downsampling).
#include <cstdint>

#include "engines/image/picture.h"

namespace velk {

// A new picture of width x height (each at least 1) with the same channels.
// RGBA is filtered with premultiplied alpha so transparent pixels do not
// bleed their colour into the edges.
Picture resize_lanczos3(const Picture& src, uint32_t width, uint32_t height);

// The same with the Catmull-Rom cubic (sharper edges for text enlarged
// before recognition).
Picture resize_catmull_rom(const Picture& src, uint32_t width, uint32_t height);

}  // namespace velk
