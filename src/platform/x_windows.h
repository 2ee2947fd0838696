#pragma once
// The top-level windows a capture may select, topmost first.
#include <cstdint>
#include <string>
#include <vector>

#include "core/result.h"
#include "platform/x_connection.h"

namespace velk::platform {

struct TopWindow {
  std::string title;
  int32_t x = 0, y = 0;  // visible frame on the desktop
  uint32_t width = 0, height = 0;
  uint32_t id = 0;  // the X window
};

// Viewable, managed (not override-redirect), not ours, not a desktop or dock,
// on the current desktop, not minimised or hidden, with a non-blank title and
// a frame at least 2 x 2. The frame is grown by the window manager's
// decorations and shrunk by GTK's client-side shadows.
Result<std::vector<TopWindow>> list_top_windows(const XConnection& x);

}  // namespace velk::platform
