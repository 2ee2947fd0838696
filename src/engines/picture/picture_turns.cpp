/*
 * Cuts, rotates and mirrors pictures by copying whole pixels of pixel_bytes each, so every channel
 * count and both bit depths are handled alike. Each operation fills a fresh zeroed picture from
 * blank_like. apply_orientation maps the eight EXIF orientations onto rotations, mirrors and their
 * compositions.
 */
#include "engines/picture/picture_turns.h"

#include <cstring>

namespace velk {

namespace {

Picture blank_like(const Picture& pic, uint32_t w, uint32_t h) {
  Picture out;
  out.width = w;
  out.height = h;
  out.channels = pic.channels;
  out.bit_depth = pic.bit_depth;
  out.pixels.resize(out.row_bytes() * h);
  return out;
}

}  // namespace

Picture crop_picture(const Picture& pic, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
  Picture out = blank_like(pic, w, h);
  const size_t pb = pic.pixel_bytes();
  for (uint32_t r = 0; r < h; ++r)
    std::memcpy(&out.pixels[r * out.row_bytes()], &pic.pixels[(size_t(y) + r) * pic.row_bytes() + x * pb],
                out.row_bytes());
  return out;
}

Picture rotate_picture(const Picture& pic, uint32_t degrees) {
  // 0, 360 and any other angle give an unchanged copy.
  if (degrees != 90 && degrees != 180 && degrees != 270) return pic;
  const uint32_t W = pic.width, H = pic.height;
  // 90 and 270 swap width and height.
  Picture out = degrees == 180 ? blank_like(pic, W, H) : blank_like(pic, H, W);
  const size_t pb = pic.pixel_bytes();
  for (uint32_t y = 0; y < H; ++y) {
    const uint8_t* s = &pic.pixels[y * pic.row_bytes()];
    for (uint32_t x = 0; x < W; ++x, s += pb) {
      uint32_t dx, dy;
      // Clockwise 90: source (x, y) lands at column H - 1 - y, row x; with W = 3 and H = 2 the
      // top-left pixel goes to (1, 0), the output's top-right.
      if (degrees == 90) dx = H - 1 - y, dy = x;
      else if (degrees == 180) dx = W - 1 - x, dy = H - 1 - y;
      else dx = y, dy = W - 1 - x;
      std::memcpy(&out.pixels[dy * out.row_bytes() + dx * pb], s, pb);
    }
  }
  return out;
}

Picture flip_horizontal(const Picture& pic) {
  Picture out = blank_like(pic, pic.width, pic.height);
  const size_t pb = pic.pixel_bytes();
  for (uint32_t y = 0; y < pic.height; ++y) {
    const uint8_t* s = &pic.pixels[y * pic.row_bytes()];
    uint8_t* d = &out.pixels[y * out.row_bytes()];
    for (uint32_t x = 0; x < pic.width; ++x) std::memcpy(d + (pic.width - 1 - x) * pb, s + x * pb, pb);
  }
  return out;
}

Picture flip_vertical(const Picture& pic) {
  Picture out = blank_like(pic, pic.width, pic.height);
  const size_t row = pic.row_bytes();
  for (uint32_t y = 0; y < pic.height; ++y)
    std::memcpy(&out.pixels[(pic.height - 1 - y) * row], &pic.pixels[y * row], row);
  return out;
}

Picture apply_orientation(Picture pic, int orientation) {
  switch (orientation) {
    case 2: return flip_horizontal(pic);
    case 3: return rotate_picture(pic, 180);
    case 4: return flip_vertical(pic);
    // Rotating by 90 sends (x, y) to (H - 1 - y, x); mirroring across the new width H then gives
    // (y, x).
    case 5: return flip_horizontal(rotate_picture(pic, 90));  // transpose
    case 6: return rotate_picture(pic, 90);
    // Likewise (y, W - 1 - x) mirrored across width H gives (H - 1 - y, W - 1 - x).
    case 7: return flip_horizontal(rotate_picture(pic, 270));  // transverse
    case 8: return rotate_picture(pic, 270);
    default: return pic;
  }
}

}  // namespace velk
