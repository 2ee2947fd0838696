#include "shell/overlay_backdrop.h"

#include <cstdint>
#include <limits>

namespace velk::shell {

Backdrop::Backdrop(std::shared_ptr<const platform::ScreenPixels> grab) : grab_(std::move(grab)) {
  if (!grab_ || grab_->width == 0 || grab_->height == 0) return;
  if (grab_->width > uint32_t(std::numeric_limits<int>::max() / 4)) return;
  if (grab_->argb.size() < size_t(grab_->width) * grab_->height) return;
  const int stride = int(grab_->width) * 4;
  if (stride != cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, int(grab_->width))) return;
  // Only ever a source: cairo reads the grab's words where they are.
  auto* data = reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(grab_->argb.data()));
  cairo_surface_t* s =
      cairo_image_surface_create_for_data(data, CAIRO_FORMAT_RGB24, int(grab_->width), int(grab_->height), stride);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return;
  }
  surface_ = s;
}

Backdrop::~Backdrop() {
  if (!surface_) return;
  // Nothing may read the grab once it goes, however cairo still holds the surface.
  cairo_surface_finish(surface_);
  cairo_surface_destroy(surface_);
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
