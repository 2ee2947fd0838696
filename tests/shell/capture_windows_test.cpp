// Where the preview toast goes on the primary monitor's work area.
#include "shell/capture_windows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace velk::shell {
namespace {

// At scale 1 the corner 1920x1080 less 1564x814 leaves 356 by 266, a 340 by 250 toast plus a
// 16-pixel margin; scale 2 doubles all three, 1.25 gives 425 by 312 with a 20-pixel margin, and a
// NaN scale puts the toast on the corner itself.
TEST(ToastPosition, SixteenLogicalPixelsFromTheBottomRightCorner) {
  struct Case {
    int x0, y0, w, h;
    double scale;
    int x, y;
  } cases[] = {
      {0, 0, 1920, 1080, 1.0, 1564, 814},
      {0, 0, 3840, 2160, 2.0, 3840 - 680 - 32, 2160 - 500 - 32},
      {1920, 27, 1920, 1053, 1.0, 3484, 814},  // a panel above the work area
      {0, 0, 1920, 1080, 1.25, 1920 - 425 - 20, 1080 - 312 - 20},
      {0, 0, 1920, 1080, std::numeric_limits<double>::quiet_NaN(), 1920, 1080},
  };
  for (const auto& c : cases) {
    const Point p = toast_position(c.x0, c.y0, c.w, c.h, c.scale);
    EXPECT_EQ(p.x, c.x) << c.scale;
    EXPECT_EQ(p.y, c.y) << c.scale;
  }
}

// At scale 1, 1920 - 2 * 810 shows a 300-pixel bar; at 1.25 it is 375 wide and 15 down, and a NaN
// scale leaves it at the centre, 960, on the top edge.
TEST(RecordingBarPosition, CentredTwelveLogicalPixelsBelowTheMonitorTop) {
  struct Case {
    int mx, my, mw;
    double scale;
    int x, y;
  } cases[] = {
      {0, 0, 1920, 1.0, 810, 12},
      {1920, 0, 1920, 2.0, 1920 + 660, 24},
      {-1280, -200, 1280, 1.25, -1280 + 452, -200 + 15},  // (1280 - 375) / 2 rounds toward zero
      {0, 0, 1920, std::numeric_limits<double>::quiet_NaN(), 960, 0},
  };
  for (const auto& c : cases) {
    const Point p = recording_bar_position(c.mx, c.my, c.mw, c.scale);
    EXPECT_EQ(p.x, c.x) << c.mx << " " << c.scale;
    EXPECT_EQ(p.y, c.y) << c.mx << " " << c.scale;
  }
}

}  // namespace
}  // namespace velk::shell
