// The main window's size on monitors of every size and scale, and the zoom
// levels the page may ask for.
#include <gtest/gtest.h>

#include <limits>

#include "shell/app_config.h"

namespace velk::shell {
namespace {

TEST(WindowFit, TheConfiguredSizeShrinksOnlyWhereTheWorkAreaCannotHoldIt) {
  struct Case {
    const char* what;
    int area_width, area_height;
    WindowFit want;
  };
  const Case cases[] = {
      {"1920 x 1080 at 100 % less a panel", 1920, 1053, {1100, 720, 820, 560}},
      {"1920 x 1080 at 200 %", 960, 540, {960, 500, 820, 500}},
      {"1366 x 768 at 150 %", 910, 512, {910, 472, 820, 472}},
      {"a tiny screen", 640, 480, {640, 440, 640, 440}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const WindowFit fit = fit_to_work_area(main_window_config(), c.area_width, c.area_height);
    EXPECT_EQ(fit.width, c.want.width);
    EXPECT_EQ(fit.height, c.want.height);
    EXPECT_EQ(fit.min_width, c.want.min_width);
    EXPECT_EQ(fit.min_height, c.want.min_height);
  }
}

TEST(WindowZoom, LevelsStayBetweenHalfAndThreeTimes) {
  EXPECT_EQ(clamp_zoom(1.25), 1.25);
  EXPECT_EQ(clamp_zoom(0.1), 0.5);
  EXPECT_EQ(clamp_zoom(9), 3.0);
  EXPECT_EQ(clamp_zoom(std::numeric_limits<double>::quiet_NaN()), 1.0);
}

}  // namespace
}  // namespace velk::shell
