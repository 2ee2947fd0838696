// The recording's windows in the real shell, on a display (run by the test
// shell.recording_windows): the ring window is recorded around the pointer,
// the bar counts, and its stop button ends the recording and closes it.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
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

bool window_shown(const std::string& title) {
  return !run("xdotool search --onlyvisible --name '^" + title + "$' 2>/dev/null").empty();
}
bool bar_shown() { return window_shown("Velk recording"); }

// RGB bytes of a screen rectangle.
std::string grab(int x, int y, int w, int h) {
  return run("import -window root -crop " + std::to_string(w) + "x" + std::to_string(h) + "+" + std::to_string(x) + "+" +
             std::to_string(y) + " +repage -depth 8 rgb:- 2>/dev/null");
}

// Not the blue of the root window (the recorded ring, or the pointer).
bool marked(const unsigned char* p) { return std::abs(p[0] - 0x1F) + std::abs(p[1] - 0x6F) + std::abs(p[2] - 0xEB) > 90; }

// Marked pixels of an 80 x 80 RGB picture centred on the pointer, between 14
// and 30 pixels from it (clear of the pointer's own shape), per quadrant.
std::array<int, 4> ring_quadrants(std::string_view rgb) {
  std::array<int, 4> quadrant{};
  for (int y = 0; y < 80; ++y)
    for (int x = 0; x < 80; ++x)
      if (const int d2 = (x - 40) * (x - 40) + (y - 40) * (y - 40);
          d2 >= 14 * 14 && d2 <= 30 * 30 && marked(reinterpret_cast<const unsigned char*>(&rgb[(y * 80 + x) * 3])))
        ++quadrant[(x >= 40 ? 1 : 0) + (y >= 40 ? 2 : 0)];
  return quadrant;
}

int marked_count(std::string_view rgb) {
  int n = 0;
  for (size_t i = 0; i + 2 < rgb.size(); i += 3) n += marked(reinterpret_cast<const unsigned char*>(&rgb[i]));
  return n;
}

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
    // Answers once the recording has its first frame.
    if (auto s = start_recording(app, o, dir / "out", FinishMode::CaptureVideo); !s)
      return fail("start: " + s.error().text());
    app.state<CaptureHost>()->open_recording_bar(0, 0, 1920);
    // The ring's window is mapped and has painted round the pointer; what it
    // shows is judged in the recording.
    if (!test::eventually([] { return window_shown("Velk cursor"); })) return fail("the ring is not shown");
    if (!test::eventually([] { return marked_count(grab(460, 360, 80, 80)) > 0; }))
      return fail("the ring paints nothing round the pointer");
    if (!test::eventually(bar_shown)) return fail("the bar is not shown");
    const std::string first = grab(810, 12, 300, 52);
    if (!test::eventually([&] { return grab(810, 12, 300, 52) != first; })) return fail("the bar does not count");
    // Its stop button, at the right end.
    run("xdotool mousemove 1088 38 click 1");
    // Closed means gone for a few looks in a row: one search of the window
    // list can miss a window that is still there.
    int gone = 0;
    if (!test::eventually([&] { return (gone = bar_shown() ? 0 : gone + 1) >= 5; }, test::kHangLimit, 100ms))
      return fail("the stop did not close the bar");
    if (!test::eventually([&] {
          const auto p = preview_info(app);
          if (!p.is_object() || p.value("kind", "") != "video") return false;
          mp4 = p.value("path", "");
          return true;
        }))
      return fail("no preview of the video");
  });
  std::thread quit([&] {
    steps.join();
    g_idle_add(+[](gpointer) -> gboolean { gtk_main_quit(); return G_SOURCE_REMOVE; }, nullptr);
  });
  gtk_main();
  quit.join();
  ASSERT_EQ(failure, "");
  ASSERT_TRUE(fs::exists(mp4)) << mp4;

  // Every frame, as the 80 x 80 square round the pointer at 500,400 beside
  // one far from it at 1200,700.
  const std::string frames =
      run("ffmpeg -v error -i '" + mp4.string() +
          "' -vf 'split[a][b];[a]crop=80:80:460:360[p];[b]crop=80:80:1200:700[f];[p][f]hstack' "
          "-f rawvideo -pix_fmt rgb24 -");
  constexpr size_t kFrame = 160 * 80 * 3;
  ASSERT_GT(frames.size(), 0u);
  ASSERT_EQ(frames.size() % kFrame, 0u);
  const auto square = [&](size_t frame, int left) {
    std::string rgb;
    for (int y = 0; y < 80; ++y) rgb.append(frames, frame * kFrame + (y * 160 + left) * 3, 80 * 3);
    return rgb;
  };
  // The last frame before the click took the pointer away: the ring all
  // round the pointer, and nothing marked away from it.
  size_t last = frames.size() / kFrame;
  while (last > 0 && marked_count(square(last - 1, 0)) == 0) --last;
  ASSERT_GT(last, 0u) << "no frame shows the pointer at 500,400";
  const auto quadrant = ring_quadrants(square(last - 1, 0));
  for (int q = 0; q < 4; ++q) EXPECT_GT(quadrant[q], 20) << "quadrant " << q << " of frame " << last - 1;
  EXPECT_EQ(marked_count(square(last - 1, 80)), 0);
}

}  // namespace
}  // namespace velk::shell
