/*
 * Keeps one X connection and screen grabber across freezes. freeze takes the mutex, reconnects
 * through connect when needed, lists windows and monitors, then grabs each monitor into a new
 * pixel buffer.
 */
#include "app/screen_freezer.h"

#include <xcb/xcb.h>

#include <cstdlib>

namespace velk {

Status ScreenFreezer::connect() {
  const char* d = std::getenv("DISPLAY");
  const std::string display = d ? d : "";
  // An unset DISPLAY compares as an empty string, so it matches a connection made while it was
  // also unset.
  if (x_ && display == display_ && !xcb_connection_has_error(x_->get())) return {};
  // The grabber goes first because it uses the connection.
  grabber_.reset();
  x_.reset();
  auto x = platform::XConnection::open();
  if (!x) return x.error();
  x_.emplace(std::move(*x));
  grabber_ = std::make_unique<platform::ScreenGrabber>(*x_);
  display_ = display;
  return {};
}

// A freeze whose pictures are dropped at once.
void ScreenFreezer::warm_up() { (void)freeze(); }

Result<FrozenDesktop> ScreenFreezer::freeze() {
  std::lock_guard lock(mu_);
  VELK_TRY(connect());
  FrozenDesktop frozen;
  VELK_TRY_ASSIGN(windows, platform::list_top_windows(*x_));
  VELK_TRY_ASSIGN(monitors, platform::list_monitors(*x_));
  frozen.windows = std::move(windows);
  frozen.monitors = std::move(monitors);
  for (const auto& m : frozen.monitors) {
    // Fresh each time: a capture's pictures go with the capture.
    auto grab = std::make_shared<platform::ScreenPixels>();
    // A failure on any monitor returns its error; the grabs already made are dropped.
    VELK_TRY(grabber_->grab_argb(m.x, m.y, m.width, m.height, *grab));
    frozen.grabs.push_back(std::move(grab));
  }
  return frozen;
}

}  // namespace velk
