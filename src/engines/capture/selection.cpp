/*
 * Cuts selections out of a frozen monitor picture. The picture file is decoded and converted to
 * 8-bit RGBA, the requested rectangle is clipped to it, an empty clip becomes an InvalidOptions
 * error, and the remaining rows are copied out; pick_pixel_color reads a single pixel from the
 * same decoding.
 */
#include "engines/capture/selection.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "engines/picture/image_decode.h"
#include "engines/picture/picture_convert.h"

namespace velk {

std::optional<Rect> clamp_selection(const Rect& r, uint32_t width, uint32_t height) {
  // Edges are computed in 64 bits and kept within 0 to width and 0 to height: x -10 with width 50
  // on a 100-wide picture gives left 0 and right 40, so a width of 40.
  const int64_t left = std::max<int64_t>(r.x, 0), top = std::max<int64_t>(r.y, 0);
  const int64_t right = std::min<int64_t>(std::max<int64_t>(int64_t(r.x) + r.width, 0), width);
  const int64_t bottom = std::min<int64_t>(std::max<int64_t>(int64_t(r.y) + r.height, 0), height);
  // A rectangle of zero size, or lying wholly outside the picture, clips to nothing.
  if (right <= left || bottom <= top) return std::nullopt;
  return Rect{int32_t(left), int32_t(top), uint32_t(right - left), uint32_t(bottom - top)};
}

Result<Rect> check_selection(std::optional<Rect> r) {
  if (!r) return AppError::invalid_options("the selected area is empty");
  return *r;
}

std::string color_code(uint8_t r, uint8_t g, uint8_t b) { return fmt::format("#{:02X}{:02X}{:02X}", r, g, b); }

Picture crop_rgba(const Picture& pic, const Rect& r) {
  Picture out{r.width, r.height, 4, std::vector<uint8_t>(size_t(r.width) * r.height * 4)};
  const size_t row = size_t(r.width) * 4;
  // Copies one selected row at a time; the source offset uses the whole picture's row length, and
  // only the selection's width is read from each row.
  for (uint32_t y = 0; y < r.height; ++y)
    std::memcpy(&out.pixels[y * row], &pic.pixels[(size_t(r.y) + y) * pic.row_bytes() + size_t(r.x) * 4], row);
  return out;
}

namespace {
Result<Picture> load_frozen(const std::filesystem::path& image) {
  auto pic = decode_picture_file(image);
  // A picture that does not decode is reported with the same sentence as a failed screen capture.
  if (!pic) return AppError::message(fmt::format("screen capture failed: {}", pic.error().text()));
  return to_rgba8(*pic);
}
}  // namespace

Result<Picture> crop_capture(const MonitorShot& shot, const Rect& r) {
  VELK_TRY_ASSIGN(pic, load_frozen(shot.image));
  VELK_TRY_ASSIGN(sel, check_selection(clamp_selection(r, pic.width, pic.height)));
  return crop_rgba(pic, sel);
}

Result<std::string> pick_pixel_color(const std::filesystem::path& image, uint32_t x, uint32_t y) {
  VELK_TRY_ASSIGN(pic, load_frozen(image));
  // The coordinates are unsigned, so only the upper bounds need checking.
  if (x >= pic.width || y >= pic.height) return AppError::invalid_options("outside the screen");
  const uint8_t* p = &pic.pixels[size_t(y) * pic.row_bytes() + size_t(x) * 4];
  // Only bytes 0 to 2 are used; the fourth byte of the pixel is ignored.
  return color_code(p[0], p[1], p[2]);
}

}  // namespace velk
