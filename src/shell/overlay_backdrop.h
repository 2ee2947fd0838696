#pragma once
// An overlay's frozen picture as its window paints it under the page: the
// monitor's grab, drawn one picture pixel to one screen pixel.
#include <cairo.h>

#include "engines/picture/picture.h"

namespace velk::shell {

class Backdrop {
 public:
  // From an 8-bit RGB or RGBA grab; the screen is opaque, so alpha is not
  // read. Safe off the main thread.
  explicit Backdrop(const Picture& grab);
  ~Backdrop();
  Backdrop(const Backdrop&) = delete;
  Backdrop& operator=(const Backdrop&) = delete;

  // Whether the picture could be made (empty or unsupported grabs cannot).
  bool ok() const { return surface_ != nullptr; }
  // Paints beneath what is already drawn (the page's see-through pixels
  // show it through their alpha); `scale` device pixels per logical pixel.
  void paint_under(cairo_t* cr, int scale) const;

 private:
  cairo_surface_t* surface_ = nullptr;
};

}  // namespace velk::shell
