#pragma once
// The records of a capture: its mode, a selection, a frozen monitor with the
// windows over it, and the session that owns the frozen pictures.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"
#include "core/work_dir.h"
#include "engines/capture/frozen_writes.h"
#include "jobs/options_decoder.h"

namespace velk {

enum class CaptureMode { Image, Text, Color, Record, Gif, Pick, Scroll };

inline const auto& describe(opts::Tag<CaptureMode>) {
  static const auto d = opts::enumeration<CaptureMode>({{"image", CaptureMode::Image},
                                                        {"text", CaptureMode::Text},
                                                        {"color", CaptureMode::Color},
                                                        {"record", CaptureMode::Record},
                                                        {"gif", CaptureMode::Gif},
                                                        {"pick", CaptureMode::Pick},
                                                        {"scroll", CaptureMode::Scroll}});
  return d;
}
std::string_view capture_mode_name(CaptureMode m);

// A selection in physical pixels of one frozen monitor picture.
struct Rect {
  int32_t x = 0, y = 0;
  uint32_t width = 0, height = 0;
  bool operator==(const Rect&) const = default;
};

inline const auto& describe(opts::Tag<Rect>) {
  static const auto d = opts::record<Rect>("Rect", opts::field("x", &Rect::x), opts::field("y", &Rect::y),
                                           opts::field("width", &Rect::width), opts::field("height", &Rect::height));
  return d;
}

// A window the overlay may select, relative to the monitor it is listed for
// and not clipped to it.
struct CaptureWindow {
  std::string title;
  int32_t x = 0, y = 0;
  uint32_t width = 0, height = 0;
};

struct MonitorShot {
  std::filesystem::path image;  // "monitor{index}.png" in the session's work folder
  std::vector<CaptureWindow> windows;
  uint32_t index = 0;
  int32_t x = 0, y = 0;  // desktop position
  uint32_t width = 0, height = 0;
};

// {"index", "x", "y", "width", "height", "image", "windows"} in that order.
velk::Json monitor_shot_json(const MonitorShot& shot);

struct CaptureSession {
  CaptureSession(std::vector<MonitorShot> shots, WorkDir work, bool restore_main, CaptureMode mode)
      : shots(std::move(shots)), work(std::move(work)), restore_main(restore_main), mode(mode) {}

  std::vector<MonitorShot> shots;
  WorkDir work;  // removes the frozen pictures with the session
  bool restore_main = false;
  CaptureMode mode = CaptureMode::Image;
  FrozenWrites writes;  // after `work`: dropped, and so waited for, before it

  const MonitorShot* shot(uint32_t index) const;
};

// Keeps the windows overlapping the monitor (strict overlap on desktop
// coordinates), in list order, made relative to the monitor.
struct DesktopWindow {
  std::string title;
  int32_t x = 0, y = 0;
  uint32_t width = 0, height = 0;
};
std::vector<CaptureWindow> windows_over(const std::vector<DesktopWindow>& windows, int32_t mx, int32_t my,
                                        uint32_t mw, uint32_t mh);

}  // namespace velk
