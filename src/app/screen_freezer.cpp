#include "app/screen_freezer.h"

#include <xcb/xcb.h>

#include <cstdlib>

namespace velk {

ScreenFreezer& ScreenFreezer::instance() {
  static auto* freezer = new ScreenFreezer;
  return *freezer;
}

Status ScreenFreezer::connect() {
  const char* d = std::getenv("DISPLAY");
  const std::string display = d ? d : "";
  if (x_ && display == display_ && !xcb_connection_has_error(x_->get())) return {};
  grabber_.reset();
  buffers_.clear();
  x_.reset();
  auto x = platform::XConnection::open();
  if (!x) return x.error();
  x_.emplace(std::move(*x));
  grabber_ = std::make_unique<platform::ScreenGrabber>(*x_);
  display_ = display;
  return {};
}

void ScreenFreezer::warm_up() { (void)freeze(); }

Result<FrozenDesktop> ScreenFreezer::freeze() {
  std::lock_guard lock(mu_);
  VELK_TRY(connect());
  FrozenDesktop frozen;
  VELK_TRY_ASSIGN(windows, platform::list_top_windows(*x_));
  VELK_TRY_ASSIGN(monitors, platform::list_monitors(*x_));
  frozen.windows = std::move(windows);
  frozen.monitors = std::move(monitors);
  buffers_.resize(frozen.monitors.size());
  for (size_t i = 0; i < frozen.monitors.size(); ++i) {
    const auto& m = frozen.monitors[i];
    // A buffer still held by the last capture (its overlay or its file) is
    // left to it.
    auto& buffer = buffers_[i];
    if (!buffer || buffer.use_count() > 1) buffer = std::make_shared<platform::ScreenPixels>();
    VELK_TRY(grabber_->grab_argb(m.x, m.y, m.width, m.height, *buffer));
    frozen.grabs.push_back(buffer);
  }
  return frozen;
}

}  // namespace velk
