/*
 * Gives a capture mode's name from its option table, turns a shot into JSON, finds a shot by index
 * and picks the desktop windows lying over one monitor.
 */
#include "engines/capture/capture_types.h"

#include <nlohmann/json.hpp>

#include "core/app_error.h"

namespace velk {

std::string_view capture_mode_name(CaptureMode m) { return describe(opts::Tag<CaptureMode>{}).name_of(m); }

velk::Json monitor_shot_json(const MonitorShot& s) {
  velk::Json windows = velk::Json::array();
  for (const auto& w : s.windows)
    windows.push_back({{"title", w.title}, {"x", w.x}, {"y", w.y}, {"width", w.width}, {"height", w.height}});
  return {{"index", s.index},          {"x", s.x},
          {"y", s.y},                  {"width", s.width},
          {"height", s.height},        {"image", path_display(s.image)},
          {"windows", std::move(windows)}};
}

// Linear search; returns null when no shot has that index.
const MonitorShot* CaptureSession::shot(uint32_t index) const {
  for (const auto& s : shots)
    if (s.index == index) return &s;
  return nullptr;
}

std::vector<CaptureWindow> windows_over(const std::vector<DesktopWindow>& windows, int32_t mx, int32_t my,
                                        uint32_t mw, uint32_t mh) {
  std::vector<CaptureWindow> out;
  for (const auto& w : windows) {
    // Widened to 64 bits so x + width cannot overflow. For a monitor at x 1920 with width 1920, a
    // window at x 3840 only touches its edge and is left out.
    const int64_t wx = w.x, wy = w.y;
    if (wx < int64_t(mx) + mw && int64_t(mx) < wx + w.width && wy < int64_t(my) + mh && int64_t(my) < wy + w.height)
      out.push_back({w.title, int32_t(wx - mx), int32_t(wy - my), w.width, w.height});
  }
  return out;
}

}  // namespace velk
