#pragma once
// Resampling of pictures with one separable resampler and three kernels:
// Lanczos-3 (shared by the image tools and the PDF image downsampling),
// Catmull-Rom and the triangle (linear) filter.
#include <cstdint>

#include "engines/picture/picture.h"

namespace velk {

// A new picture of width x height (each at least 1) with the same channels
// and bit depth.
// Grey + alpha and RGBA are filtered with premultiplied alpha so transparent
// pixels do not bleed their colour into the edges.
Picture resize_lanczos3(const Picture& src, uint32_t width, uint32_t height);

// Only the w x h part at (x0, y0) of the same resizing to width x height, for
// results too large to hold whole (each of w and h at least 1, inside).
Picture resize_lanczos3_window(const Picture& src, uint32_t width, uint32_t height, uint32_t x0, uint32_t y0,
                               uint32_t w, uint32_t h);
// The same with the Catmull-Rom cubic (sharper edges for text enlarged
// before recognition).
Picture resize_catmull_rom(const Picture& src, uint32_t width, uint32_t height);
// The same with the triangle (linear) filter: the soft resize of masks,
// alpha and the models' small input copies.
Picture resize_triangle(const Picture& src, uint32_t width, uint32_t height);

}  // namespace velk
