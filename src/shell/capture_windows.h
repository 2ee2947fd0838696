#pragma once
// The capture windows of the desktop program: overlays over each monitor,
// the preview toast, and the main window's hiding for a capture.
#include <memory>

#include "app/capture_host.h"

namespace velk::shell {

class ShellApp;

std::shared_ptr<CaptureHost> make_capture_host(ShellApp& shell);

// Hidden, loaded overlays over each monitor, made ahead of a capture so that
// a shortcut press only fills and shows them instead of starting a web
// process per monitor. Main thread only.
void prepare_overlays(ShellApp& shell);
// The same, once the main window's page has loaded: they never delay its
// first paint.
void prepare_overlays_once_loaded(ShellApp& shell);

// Where the 340 x 250 toast goes: 16 logical pixels from the bottom-right
// corner of the work area (physical pixels, scale s).
struct Point {
  int x = 0, y = 0;
};
Point toast_position(int x0, int y0, int width, int height, double scale);

// Where the 300 x 52 recording bar goes: centred on the monitor, 12 logical
// pixels below its top (physical pixels, scale s).
Point recording_bar_position(int monitor_x, int monitor_y, int monitor_width, double scale);

}  // namespace velk::shell
