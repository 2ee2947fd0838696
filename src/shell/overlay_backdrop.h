#pragma once
// An overlay's frozen picture as its window paints it under the page: the
// monitor's grab, drawn one picture pixel to one screen pixel.
#include <cairo.h>

#include <memory>

#include "platform/x_screen.h"

namespace velk::shell {

class Backdrop {
 public:
  // Paints the grab's own pixels, which it keeps: nothing is converted or
  // copied. Safe off the main thread.
  explicit Backdrop(std::shared_ptr<const platform::ScreenPixels> grab);
  ~Backdrop();
  Backdrop(const Backdrop&) = delete;
  Backdrop& operator=(const Backdrop&) = delete;

  // Whether the picture could be made (empty or short grabs cannot).
  bool ok() const { return surface_ != nullptr; }
  // Paints beneath what is already drawn (the page's see-through pixels
  // show it through their alpha); `scale` device pixels per logical pixel.
  void paint_under(cairo_t* cr, int scale) const;

 private:
  std::shared_ptr<const platform::ScreenPixels> grab_;
  cairo_surface_t* surface_ = nullptr;
};

}  // namespace velk::shell
