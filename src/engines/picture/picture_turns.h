#pragma once
// Cutting, turning and mirroring a picture, and setting it upright by its
// EXIF orientation. Each keeps the picture's layout (channels and bit depth).
#include <cstdint>

#include "engines/picture/picture.h"

namespace velk {

// The w x h rectangle whose top-left pixel is (x, y); the caller keeps it inside.
Picture crop_picture(const Picture& pic, uint32_t x, uint32_t y, uint32_t w, uint32_t h);
// Clockwise by 90, 180 or 270 degrees (anything else: unchanged).
Picture rotate_picture(const Picture& pic, uint32_t degrees);
Picture flip_horizontal(const Picture& pic);
Picture flip_vertical(const Picture& pic);
// Turns a picture upright by its EXIF orientation (1..8; others: unchanged).
Picture apply_orientation(Picture pic, int orientation);

}  // namespace velk
