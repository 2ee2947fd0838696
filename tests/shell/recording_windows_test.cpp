// The recording's windows in the real shell, on a display (run by the test
// shell.recording_windows): the ring window is recorded around the pointer,
// the bar counts, and its stop button ends the recording and closes it.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <array>
#include <cstdlib>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <nlohmann/json.hpp>

#include "app/app_setup.h"
#include "app/capture_host.h"
#include "app/preview.h"
#include "app/recording.h"
#include "shell/shell_app.h"
#include "support/test_support.h"

namespace velk::shell {
namespace {
using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string run(const std::string& cmd) {
  std::string out;
  if (std::FILE* p = ::popen(cmd.c_str(), "r")) {
    std::array<char, 4096> buf;
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
    ::pclose(p);
  }
  return out;
}

bool bar_shown() { return !run("xdotool search --onlyvisible --name '^Velk recording$' 2>/dev/null").empty(); }

// RGB bytes of a screen rectangle.
std::string grab(int x, int y, int w, int h) {
  return run("import -window root -crop " + std::to_string(w) + "x" + std::to_string(h) + "+" + std::to_string(x) + "+" +
             std::to_string(y) + " +repage -depth 8 rgb:- 2>/dev/null");
}

// Not the blue of the root window (the recorded ring, or the pointer).
bool marked(const unsigned char* p) { return std::abs(p[0] - 0x1F) + std::abs(p[1] - 0x6F) + std::abs(p[2] - 0xEB) > 90; }

TEST(RecordingWindows, RingIsRecordedAroundThePointerAndTheBarStops) {
  if (!std::getenv("VELK_WINDOW_TEST")) GTEST_SKIP() << "runs on a display through shell.recording_windows";
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  test::TempDir dir;
  test::EnvScope env({{"XDG_CONFIG_HOME", (dir / "cfg").string()}, {"XDG_DATA_HOME", (dir / "data").string()},
                      {"XDG_CACHE_HOME", (dir / "cache").string()}});
  run("xsetroot -solid '#1F6FEB'; xdotool mousemove 500 400");
  auto* shell = new ShellApp("recording-windows-test");  // lives as long as the process, as in the program
  register_shared_states(shell->app());
  AppContext& app = shell->app();

  std::string failure;
  fs::path mp4;
  std::thread steps([&] {
    const auto fail = [&](std::string why) { failure = std::move(why); };
    RecordOptions o;
    o.source = ScreenSource{{0, 0, 1920, 1080}};
    o.cursor_ring = true;
    if (auto s = start_recording(app, o, dir / "out", FinishMode::CaptureVideo); !s)
      return fail("start: " + s.error().text());
    app.state<CaptureHost>()->open_recording_bar(0, 0, 1920);
    std::this_thread::sleep_for(2500ms);
    if (!bar_shown()) return fail("the bar is not shown");
    const std::string first = grab(810, 12, 300, 52);
    std::this_thread::sleep_for(1500ms);
    if (grab(810, 12, 300, 52) == first) return fail("the bar does not count");
    // Its stop button, at the right end.
    run("xdotool mousemove 1088 38 click 1");
    // Closed means gone for a few looks in a row: one search of the window
    // list can miss a window that is still there.
    int gone = 0;
    for (int i = 0; i < 200 && gone < 5; ++i) {
      gone = bar_shown() ? 0 : gone + 1;
      std::this_thread::sleep_for(100ms);
    }
    if (gone < 5) return fail("the stop did not close the bar");
    for (int i = 0; i < 200; ++i) {
      const auto p = preview_info(app);
      if (p.is_object() && p.value("kind", "") == "video") {
        mp4 = p.value("path", "");
        break;
      }
      std::this_thread::sleep_for(100ms);
    }
  });
  std::thread quit([&] {
    steps.join();
    g_idle_add(+[](gpointer) -> gboolean { gtk_main_quit(); return G_SOURCE_REMOVE; }, nullptr);
  });
  gtk_main();
  quit.join();
  ASSERT_EQ(failure, "");
  ASSERT_TRUE(fs::exists(mp4)) << mp4;

  // A frame from before the click: the ring all round the pointer at 500,400
  // (between 14 and 30 pixels from it, clear of the pointer's own shape).
  const std::string frame = run("ffmpeg -v error -sseof -2.5 -i '" + mp4.string() +
                                "' -frames:v 1 -vf crop=80:80:460:360 -f rawvideo -pix_fmt rgb24 -");
  ASSERT_EQ(frame.size(), 80u * 80 * 3);
  int quadrant[4] = {};
  for (int y = 0; y < 80; ++y)
    for (int x = 0; x < 80; ++x)
      if (const int d2 = (x - 40) * (x - 40) + (y - 40) * (y - 40); d2 >= 14 * 14 && d2 <= 30 * 30 &&
          marked(reinterpret_cast<const unsigned char*>(&frame[(y * 80 + x) * 3])))
        ++quadrant[(x >= 40 ? 1 : 0) + (y >= 40 ? 2 : 0)];
  for (int q = 0; q < 4; ++q) EXPECT_GT(quadrant[q], 20) << "quadrant " << q;
  int far = 0;  // and none away from it
  const std::string wide = run("ffmpeg -v error -sseof -2.5 -i '" + mp4.string() +
                               "' -frames:v 1 -vf crop=80:80:1200:700 -f rawvideo -pix_fmt rgb24 -");
  for (size_t i = 0; i + 2 < wide.size(); i += 3) far += marked(reinterpret_cast<const unsigned char*>(&wide[i]));
  EXPECT_EQ(far, 0);
}

}  // namespace
}  // namespace velk::shell
