#pragma once
// The windows of a capture as the desktop program makes them: overlays, the
// preview toast and the main window's visibility. Registered as a shared
// state by the window program only; headless runs skip every window request.
// Every call may come from any thread and returns when the main thread has
// carried it out.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/result.h"
#include "platform/x_screen.h"

namespace velk {

class CaptureHost {
 public:
  virtual ~CaptureHost() = default;
  // A hidden overlay "overlay-{index}" over the monitor's physical rectangle,
  // painting `frozen` (the monitor's grab, physical pixels) under its page;
  // the shell's error text on failure.
  virtual Status open_overlay(uint32_t index, int32_t x, int32_t y, uint32_t width, uint32_t height,
                              std::shared_ptr<const platform::ScreenPixels> frozen) = 0;
  // Destroys every window whose label begins with `prefix`, then waits until
  // the X server has unmapped them.
  virtual void close_windows(std::string_view prefix) = 0;
  // Whether a window whose label begins with `prefix` exists.
  virtual bool has_window(std::string_view prefix) = 0;
  // Nothing when there is no main window.
  virtual std::optional<bool> main_visible() = 0;
  virtual void hide_main() = 0;
  // Shown again without taking the focus.
  virtual void show_main() = 0;
  // Sends "preview://update" to an existing "preview" window and shows it, or
  // creates it in the primary monitor's bottom-right corner and shows it
  // without focus.
  virtual void present_preview(const velk::Json& payload) = 0;
  // The recording bar "recbar" (300 x 52 logical pixels), centred on the
  // recorded monitor 12 logical pixels below its top, shown without taking
  // the focus. A bar that cannot be made is left out.
  virtual void open_recording_bar(int32_t monitor_x, int32_t monitor_y, uint32_t monitor_width) = 0;
  // The "cursor-ring" window, which clicks pass through and which follows
  // the pointer until it is closed. An existing ring is kept.
  virtual void open_cursor_ring() = 0;
  // An event to the window with this label only.
  virtual void emit_to(std::string_view label, std::string_view event, const velk::Json& payload) = 0;
};

}  // namespace velk
