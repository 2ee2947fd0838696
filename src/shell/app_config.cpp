#include "shell/app_config.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "core/app_dirs.h"

namespace velk::shell {

const WindowConfig& main_window_config() {
  static const WindowConfig c{"main", kProductName, "/index.html", 1100, 720, 820, 560};
  return c;
}

WindowFit fit_to_work_area(const WindowConfig& c, int area_width, int area_height) {
  // The window manager's frame and title bar lie outside the window's size.
  constexpr int kFrame = 40;
  const int width = std::max(1, std::min(c.width, area_width));
  const int height = std::max(1, std::min(c.height, area_height - kFrame));
  return {width, height, std::min(c.min_width, width), std::min(c.min_height, height)};
}

double clamp_zoom(double level) { return std::isfinite(level) ? std::clamp(level, 0.5, 3.0) : 1.0; }

bool mid_capture_window_label(std::string_view label) {
  return label.rfind("overlay-", 0) == 0 || label == "recbar" || label == "cursor-ring";
}

std::string content_security_policy(std::string_view script_hash) {
  std::string script = "script-src 'self'";
  if (!script_hash.empty()) script += fmt::format(" '{}'", script_hash);
  // The page talks to the program through the injected bridge, which needs no
  // address; "ipc:" stays so the page's rules read the same everywhere.
  return fmt::format(
      "default-src 'self'; {}; style-src 'self' 'unsafe-inline'; img-src 'self' asset: {asset} data: blob:; "
      "media-src 'self' asset: {asset} blob:; font-src 'self' data:; connect-src 'self' ipc:; object-src 'none'; "
      "base-uri 'self'; frame-ancestors 'none'",
      script, fmt::arg("asset", kAssetOrigin));
}

}  // namespace velk::shell
