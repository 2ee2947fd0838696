#include "shell/overlay_backdrop.h"

#include <cstdint>

namespace velk::shell {

Backdrop::Backdrop(const Picture& grab) {
  if (grab.width == 0 || grab.height == 0 || grab.bit_depth != 8 || (grab.channels != 3 && grab.channels != 4)) return;
  if (grab.pixels.size() < grab.row_bytes() * grab.height) return;
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, int(grab.width), int(grab.height));
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return;
  }
  cairo_surface_flush(s);
  unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  const size_t step = grab.channels;
  for (uint32_t y = 0; y < grab.height; ++y) {
    const uint8_t* src = grab.pixels.data() + size_t(y) * grab.row_bytes();
    auto* dst = reinterpret_cast<uint32_t*>(data + size_t(y) * size_t(stride));
    for (uint32_t x = 0; x < grab.width; ++x, src += step)
      dst[x] = 0xFF000000u | uint32_t(src[0]) << 16 | uint32_t(src[1]) << 8 | uint32_t(src[2]);
  }
  cairo_surface_mark_dirty(s);
  surface_ = s;
}

Backdrop::~Backdrop() {
  if (surface_) cairo_surface_destroy(surface_);
}

void Backdrop::paint_under(cairo_t* cr, int scale) const {
  cairo_save(cr);
  // At the window's scale the picture's pixels land on the screen's pixels
  // one for one: no filtering, no blur.
  cairo_surface_set_device_scale(surface_, scale, scale);
  cairo_set_source_surface(cr, surface_, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  cairo_set_operator(cr, CAIRO_OPERATOR_DEST_OVER);
  cairo_paint(cr);
  cairo_restore(cr);
}

}  // namespace velk::shell
