// The capture flow without a display: sessions built by the test from
// frozen pictures it writes, a window side that records what it was asked,
// and no clipboard owner unless a test adds one.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <mutex>

#include "app/app_setup.h"
#include "app/capture_flow.h"
#include "app/capture_host.h"
#include "app/clipboard.h"
#include "app/intent.h"
#include "app/preview.h"
#include "app/recording.h"
#include "app/screen_freezer.h"
#include "core/json.h"
#include "engines/capture/capture_state.h"
#include "engines/picture/image_decode.h"
#include "engines/picture/image_encode.h"
#include "support/test_support.h"

namespace velk {
namespace {
using json = velk::Json;
namespace fs = std::filesystem;

// Keeps every emitted event as its name, a space and the payload's JSON text, so a test can
// compare events as plain strings; the mutex keeps appends from concurrent emits whole.
class Events : public EventSink {
 public:
  void emit(std::string_view e, const json& p) override {
    std::lock_guard lock(mu);
    seen.push_back(std::string(e) + " " + p.dump());
  }
  std::mutex mu;
  std::vector<std::string> seen;
};

// Stands in for the window side: each request becomes one line in calls, and tests compare calls
// to exact lists, so the wording of every logged string is part of what the tests check.
class FakeHost : public CaptureHost {
 public:
  Status open_overlay(uint32_t index, int32_t, int32_t, uint32_t, uint32_t,
                      std::shared_ptr<const platform::ScreenPixels>) override {
    log("overlay " + std::to_string(index));
    // Fails the overlay of one chosen monitor index; the default -1 matches no index, so every
    // overlay opens.
    if (fail_overlay == int(index)) return AppError::message("no window");
    return {};
  }
  void close_windows(std::string_view prefix) override { log("close " + std::string(prefix)); }
  // Only the "preview" prefix can be reported open, and only while a test sets preview_open;
  // AnOpenToastIsGoneBeforeTheScreenIsFrozen relies on this to make a toast look open.
  bool has_window(std::string_view prefix) override { return prefix == "preview" && preview_open; }
  // Reports main_shown, which hide_main and show_main flip, so the flow's decision to restore the
  // main window reads back what it last did.
  std::optional<bool> main_visible() override { return main_shown; }
  void hide_main() override {
    log("hide main");
    main_shown = false;
  }
  void show_main() override {
    log("show main");
    main_shown = true;
  }
  void present_preview(const json& p) override { log("preview " + p.value("kind", "")); }
  void open_recording_bar(int32_t x, int32_t y, uint32_t w) override {
    log("recbar " + std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(w));
  }
  void open_cursor_ring() override { log("cursor-ring"); }
  void emit_to(std::string_view label, std::string_view event, const json& p) override {
    log(std::string(label) + " " + std::string(event) + " " + p.dump());
  }
  void log(std::string s) {
    std::lock_guard lock(mu);
    calls.push_back(std::move(s));
  }
  std::mutex mu;
  std::vector<std::string> calls;
  bool main_shown = true, preview_open = false;
  int fail_overlay = -1;
};

// Clipboard owner that only stores the last text and image it was given; the flow has one only
// after a test calls app_.manage<ClipboardOwner>.
class Clip : public ClipboardOwner {
 public:
  Status set_text(const std::string& t) override {
    text = t;
    return {};
  }
  Status set_image(const Picture& p) override {
    image = p;
    return {};
  }
  std::string text;
  Picture image;
};

// A picture whose pixel (x, y) has red x, green y and blue 0x1F.
Picture gradient(uint32_t w, uint32_t h) {
  // Four bytes per pixel; the width is widened to size_t before multiplying, so gradient(200, 100)
  // allocates 80000 bytes.
  Picture p{w, h, 4, std::vector<uint8_t>(size_t(w) * h * 4)};
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* px = &p.pixels[(size_t(y) * w + x) * 4];
      // Channels are truncated to a byte, so colours equal coordinates only below 256; the 200 x
      // 100 monitor stays below that. A pick at (10, 31) therefore reads red 0x0A, green 0x1F,
      // blue 0x1F.
      px[0] = uint8_t(x), px[1] = uint8_t(y), px[2] = 0x1F, px[3] = 255;
    }
  return p;
}

// Each test gets a fresh AppContext with the shared states registered and FakeHost managed as its
// CaptureHost; the environment sends home and config into a temporary folder and unsets DISPLAY,
// so every step that needs X fails with "no X display".
class CaptureFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    register_shared_states(app_);
    app_.manage<CaptureHost>(host_);
  }
  // Stores a session of one 200 x 100 monitor at desktop (1920, 0).
  fs::path start_session(CaptureMode mode, bool restore_main = false) {
    // The work folder's path is read before the folder is moved into the session, so a caller can
    // later check that ending the session removed it.
    auto work = make_work_dir();
    EXPECT_TRUE(work);
    const fs::path work_path = work->path();
    MonitorShot shot;
    shot.image = *work / "monitor0.png";
    shot.index = 0, shot.x = 1920, shot.y = 0, shot.width = 200, shot.height = 100;
    write_file(shot.image, *encode_png(gradient(200, 100), {.fastest = true}));
    auto cap = app_.state<Capture>();
    // The session is stored under session_mu, the same lock that guards the starting flag read by
    // run_shortcut_action.
    std::lock_guard lock(cap->session_mu);
    // Moving the work folder hands its ownership to the session; restore_main tells the flow to
    // show the main window again once the capture is done.
    cap->session = std::make_shared<CaptureSession>(CaptureSession{{shot}, std::move(*work), restore_main, mode});
    return work_path;
  }
  static void write_file(const fs::path& p, const std::string& bytes) { test::write_file(p, bytes); }
  json preview() { return preview_info(app_); }
  // Where saved screenshots land, relative to the HOME set in env_.
  fs::path shots_dir() const { return dir_ / "home" / "Pictures" / "Velk Screenshots"; }

  // Members initialise in declaration order: dir_ must stay above env_, which builds paths from
  // it, and events_ above app_, which takes it.
  test::TempDir dir_;
  // std::nullopt unsets DISPLAY for the test's duration.
  test::EnvScope env_{{{"HOME", (dir_ / "home").string()}, {"XDG_CONFIG_HOME", (dir_ / "cfg").string()},
                       {"DISPLAY", std::nullopt}}};
  std::shared_ptr<Events> events_ = std::make_shared<Events>();
  AppContext app_{events_};
  std::shared_ptr<FakeHost> host_ = std::make_shared<FakeHost>();
};

// The selection {-10, 20, 60, 30} is clipped to the 200 x 100 monitor: x runs 0 to 50, giving
// width 50 and height 30, and its first pixel is monitor pixel (0, 20).
TEST_F(CaptureFlow, ImageSavesTheSelectionAndMarksAFailedCopy) {
  const fs::path work = start_session(CaptureMode::Image);
  ASSERT_TRUE(capture_finish(app_, 0, Rect{-10, 20, 60, 30}));
  EXPECT_FALSE(fs::exists(work));  // the frozen pictures go with the session
  const json p = preview();
  ASSERT_EQ(p.value("kind", ""), "image") << p.dump();
  // No clipboard here: saved, but not copied.
  EXPECT_EQ(p.value("copied", true), false);
  EXPECT_EQ(p["width"], 50);
  EXPECT_EQ(p["height"], 30);
  const fs::path saved = p["path"].get<std::string>();
  EXPECT_EQ(saved.parent_path(), shots_dir());
  // rfind with position 0 succeeds only at the start, so this checks that the file name begins
  // with "Screenshot ".
  EXPECT_EQ(saved.filename().string().rfind("Screenshot ", 0), 0u);
  auto pic = decode_picture_file(saved);
  ASSERT_TRUE(pic);
  EXPECT_EQ(pic->width, 50u);
  EXPECT_EQ(pic->pixels[0], 0);   // red = x of the monitor picture
  EXPECT_EQ(pic->pixels[1], 20);  // green = y
  EXPECT_EQ(test::list_dir(shots_dir()).size(), 1u);  // no ".part" left

  // With a clipboard the same selection is copied and the payload says nothing more.
  auto clip = std::make_shared<Clip>();
  app_.manage<ClipboardOwner>(clip);
  start_session(CaptureMode::Image);
  ASSERT_TRUE(capture_finish(app_, 0, Rect{0, 0, 10, 10}));
  EXPECT_FALSE(preview().contains("copied"));
  EXPECT_EQ(clip->image.width, 10u);
  // The same second's name is taken: the second file gets a counter.
  auto names = test::list_dir(shots_dir());
  ASSERT_EQ(names.size(), 2u);
}

// Without a clipboard the pick fails on the missing display; with Clip the hex is copied; x 200 is
// one past the 200-wide monitor, so the last pick is outside.
TEST_F(CaptureFlow, ColorPickAndItsCopyFailure) {
  start_session(CaptureMode::Color);
  ASSERT_TRUE(capture_finish(app_, 0, Rect{10, 31, 1, 1}));
  // The colour is still picked, but copying it without a ClipboardOwner needs X, and DISPLAY is
  // unset.
  EXPECT_EQ(preview(), json::parse(R"({"kind":"error","message":"could not copy the text: no X display"})"));
  auto clip = std::make_shared<Clip>();
  app_.manage<ClipboardOwner>(clip);
  start_session(CaptureMode::Color);
  ASSERT_TRUE(capture_finish(app_, 0, Rect{10, 31, 1, 1}));
  EXPECT_EQ(preview(), json::parse(R"({"kind":"color","hex":"#0A1F1F"})"));
  EXPECT_EQ(clip->text, "#0A1F1F");
  start_session(CaptureMode::Color);
  ASSERT_TRUE(capture_finish(app_, 0, Rect{200, 0, 1, 1}));
  EXPECT_EQ(preview()["message"], "Invalid options: outside the screen");
}

// Each rectangle clips to nothing on the 200 x 100 monitor (e.g. {-500, -500, 100, 100} ends at
// -400, {0, 100, ...} starts at the height), and index 5 names no monitor; capture_info afterwards
// shows the failure also ended the session.
TEST_F(CaptureFlow, SelectionErrorsEndTheSession) {
  struct Case {
    CaptureMode mode;
    Rect rect;
    uint32_t index;
    std::string error;
  } cases[] = {
      {CaptureMode::Image, {-500, -500, 100, 100}, 0, "Invalid options: the selected area is empty"},
      {CaptureMode::Text, {300, 0, 10, 10}, 0, "Invalid options: the selected area is empty"},
      {CaptureMode::Pick, {0, 100, 10, 10}, 0, "Invalid options: the selected area is empty"},
      {CaptureMode::Scroll, {0, -20, 10, 20}, 0, "Invalid options: the selected area is empty"},
      {CaptureMode::Record, {201, 0, 5, 5}, 0, "Invalid options: the selected area is empty"},
      {CaptureMode::Image, {0, 0, 10, 10}, 5, "unknown screen"},
  };
  for (const auto& c : cases) {
    start_session(c.mode);
    Status s = capture_finish(app_, c.index, c.rect);
    ASSERT_FALSE(s) << c.error;
    EXPECT_EQ(s.error().text(), c.error);
    EXPECT_FALSE(capture_info(app_, 0));
    EXPECT_EQ(capture_info(app_, 0).error().text(), "no capture in progress");
  }
  // No session: a second finish answers null and does nothing.
  EXPECT_TRUE(capture_finish(app_, 0, Rect{0, 0, 5, 5}));
}

// With restore_main set, a pick of {150, 90, 100, 100} is clipped to 50 x 10 and offset by the
// monitor's desktop x of 1920, giving x 2070 in the message to the main window.
TEST_F(CaptureFlow, InfoPickRecordAndTheMainWindow) {
  start_session(CaptureMode::Pick, true);
  auto info = capture_info(app_, 0);
  ASSERT_TRUE(info);
  EXPECT_EQ((*info)[0], "pick");
  std::vector<std::string> keys;
  for (auto& [k, v] : (*info)[1].items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"index", "x", "y", "width", "height", "image", "windows"}));
  EXPECT_EQ(capture_info(app_, 5).error().text(), "unknown screen");
  ASSERT_TRUE(capture_finish(app_, 0, Rect{150, 90, 100, 100}));
  EXPECT_EQ(host_->calls, (std::vector<std::string>{"close overlay-", "show main",
                                                    R"(main capture://picked {"x":2070,"y":90,"width":50,"height":10})"}));

  // A recording that cannot start is told in the toast, with no bar and
  // nothing left running: "record" asks for the computer's sound first, "gif"
  // has none and fails at the screen.
  test::EnvScope no_sound({{"PULSE_SERVER", "unix:" + (dir_ / "no-server").string()}});
  struct Case {
    CaptureMode mode;
    const char* message;
  } cases[] = {{CaptureMode::Record, "no speakers or headphones found for system audio"},
               {CaptureMode::Gif, "screen capture failed: no X display"}};
  for (const auto& c : cases) {
    host_->calls.clear();
    start_session(c.mode);
    ASSERT_TRUE(capture_finish(app_, 0, Rect{2, 2, 5, 5}));
    EXPECT_EQ(preview(), (json{{"kind", "error"}, {"message", c.message}}));
    // No "recbar" line: a start that failed opens no recording bar.
    EXPECT_EQ(host_->calls, (std::vector<std::string>{"close overlay-", "preview error"}));
    EXPECT_FALSE(is_recording(app_));
  }
}

// The calls' order shows the main window returns before the error toast appears.
TEST_F(CaptureFlow, ScrollShowsTheMainWindowOnlyAfterScrolling) {
  start_session(CaptureMode::Scroll, true);
  ASSERT_TRUE(capture_finish(app_, 0, Rect{0, 0, 50, 50}));
  // Without a display the scrolling fails; the main window comes back after it.
  EXPECT_EQ(host_->calls, (std::vector<std::string>{"close overlay-", "show main", "preview error"}));
  EXPECT_EQ(preview()["message"], "screen capture failed: no X display");
}

// Selections under 16 pixels grow to 16 from their top-left corner (100 + 1920 = 2020); one that
// would then cross the edge is pushed back (1920 - 16 + 1920 = 3824, 1080 - 16 = 1064); larger
// ones are only offset.
TEST_F(CaptureFlow, RecordRegionStaysOnTheMonitor) {
  MonitorShot shot;
  shot.x = 1920, shot.y = 0, shot.width = 1920, shot.height = 1080;
  struct Case {
    Rect sel, want;
  } cases[] = {
      {{100, 200, 5, 5}, {2020, 200, 16, 16}},       // enlarged from its corner
      {{1915, 1075, 5, 5}, {3824, 1064, 16, 16}},    // shifted back inside
      {{0, 0, 300, 200}, {1920, 0, 300, 200}},
  };
  for (const auto& c : cases) EXPECT_EQ(record_region(shot, c.sel), c.want);
}

// The starting flag is set by hand under session_mu: a second start then returns success at once
// and asks the host for nothing. With the flag cleared, a real start hides the main window, fails
// to freeze, shows it again and clears the flag.
TEST_F(CaptureFlow, StartsAreSerialisedAndAFailedStartGivesBackTheMainWindow) {
  auto cap = app_.state<Capture>();
  {
    std::lock_guard lock(cap->session_mu);
    cap->starting = true;
  }
  // Another start is under way: this one answers at once.
  EXPECT_TRUE(run_shortcut_action(app_, CaptureMode::Image, true));
  EXPECT_TRUE(host_->calls.empty());
  {
    std::lock_guard lock(cap->session_mu);
    cap->starting = false;
  }
  Status s = run_shortcut_action(app_, CaptureMode::Color, true);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().text(), "screen capture failed: no X display");
  EXPECT_EQ(host_->calls, (std::vector<std::string>{"hide main", "show main"}));
  std::lock_guard lock(cap->session_mu);
  EXPECT_FALSE(cap->starting);
}

// A filled overlay's page asks for its capture at once: on a real display
// (app.capture_on_display), every overlay finds the capture when it opens.
TEST(CaptureOnDisplay, EachOverlayFindsItsCaptureWhenOpened) {
  if (!std::getenv("VELK_WINDOW_TEST")) GTEST_SKIP() << "runs on a display through app.capture_on_display";
  // Asks capture_info from inside open_overlay, recording the mode name or the error text, so the
  // test learns whether the session is stored before any overlay opens.
  class AskingHost : public FakeHost {
   public:
    explicit AskingHost(AppContext& app) : app_(app) {}
    Status open_overlay(uint32_t index, int32_t x, int32_t y, uint32_t w, uint32_t h,
                        std::shared_ptr<const platform::ScreenPixels> frozen) override {
      auto info = capture_info(app_, index);
      answers.push_back(info ? (*info)[0].get<std::string>() : info.error().text());
      return FakeHost::open_overlay(index, x, y, w, h, std::move(frozen));
    }
    std::vector<std::string> answers;

   private:
    AppContext& app_;
  };
  test::TempDir dir;
  test::EnvScope env({{"HOME", (dir / "home").string()}, {"XDG_CONFIG_HOME", (dir / "cfg").string()}});
  AppContext app{std::make_shared<Events>()};
  register_shared_states(app);
  auto host = std::make_shared<AskingHost>(app);
  app.manage<CaptureHost>(host);

  ASSERT_TRUE(run_shortcut_action(app, CaptureMode::Color, false));
  ASSERT_FALSE(host->answers.empty());
  for (const auto& a : host->answers) EXPECT_EQ(a, "color");
  // Ends the session this test left open.
  EXPECT_TRUE(end_capture(app));
}

// The freezer keeps its connection and shared memory between captures:
// the second freeze still sees the screen, in pictures of its own.
TEST(CaptureOnDisplay, ASecondFreezeThroughTheKeptConnectionSeesTheSameStillScreen) {
  if (!std::getenv("VELK_WINDOW_TEST")) GTEST_SKIP() << "runs on a display through app.capture_on_display";
  ScreenFreezer freezer;
  auto first = freezer.freeze();
  ASSERT_TRUE(first) << first.error().text();
  ASSERT_FALSE(first->grabs.empty());
  const auto held = first->grabs[0];
  const platform::Monitor m = first->monitors[0];
  EXPECT_EQ(held->width, m.width);
  EXPECT_EQ(held->height, m.height);
  ASSERT_EQ(held->argb.size(), size_t(m.width) * m.height);
  // The top byte of each ARGB pixel is alpha; every grabbed pixel must be opaque.
  for (uint32_t p : held->argb) ASSERT_EQ(p >> 24, 0xFFu);
  // Drops the result's references, leaving held as the only one; the second freeze must still
  // return new buffers (a different pointer) with the same pixels.
  first->grabs.clear();

  auto second = freezer.freeze();
  ASSERT_TRUE(second) << second.error().text();
  EXPECT_NE(second->grabs[0].get(), held.get());
  EXPECT_EQ(second->grabs[0]->argb, held->argb);  // the same still screen
}

// preview_open makes has_window report the toast, so the start closes it and waits at least 250 ms
// before trying to freeze; freezing then fails, so "close preview" is the only call.
TEST_F(CaptureFlow, AnOpenToastIsGoneBeforeTheScreenIsFrozen) {
  host_->preview_open = true;
  const auto t0 = std::chrono::steady_clock::now();
  Status s = run_shortcut_action(app_, CaptureMode::Color, false);
  ASSERT_FALSE(s);  // no display to freeze
  EXPECT_EQ(host_->calls, std::vector<std::string>{"close preview"});
  // Closed (unmapped, as the host promises), then a quarter second to leave the screen.
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(250));
}

// With no toast shown, "close" succeeds and other actions are rejected; the cases show which
// actions each payload kind refuses, that names are case-sensitive, and that copying text fails
// without X.
TEST_F(CaptureFlow, PreviewActions) {
  const auto act = [&](const std::string& a) {
    Status s = preview_action(app_, a);
    return s ? std::string("null") : s.error().text();
  };
  EXPECT_EQ(act("close"), "null");
  EXPECT_EQ(act("delete"), "Invalid options: unknown preview action delete");
  EXPECT_EQ(act("copy"), "Invalid options: unknown preview action copy");

  struct Case {
    json payload;
    std::string action, answer;
  } cases[] = {
      {preview_text("hi"), "delete", "Invalid options: unknown preview action delete"},
      {preview_color("#FFFFFF"), "delete", "Invalid options: unknown preview action delete"},
      {preview_error("x"), "copy", "Invalid options: unknown preview action copy"},
      {json{{"kind", "video"}, {"path", "/nowhere.mp4"}}, "copy", "Invalid options: unknown preview action copy"},
      {preview_text("hi"), "edit", "Invalid options: unknown preview action edit"},
      {preview_text("hi"), "open", "Invalid options: unknown preview action open"},
      {preview_text("hi"), "Close", "Invalid options: unknown preview action Close"},
      {preview_text("hi"), "copy", "could not copy the text: no X display"},
  };
  for (const auto& c : cases) {
    show_preview(app_, c.payload);
    EXPECT_EQ(act(c.action), c.answer) << c.payload.dump() << " " << c.action;
  }

  const fs::path pic = dir_ / "shot.png";
  write_file(pic, *encode_png(gradient(4, 4)));
  show_preview(app_, preview_image(pic, 4, 4));
  host_->calls.clear();
  // Deleting an image toast removes the file and closes the toast.
  EXPECT_EQ(act("delete"), "null");
  EXPECT_FALSE(fs::exists(pic));
  EXPECT_EQ(host_->calls, std::vector<std::string>{"close preview"});
  // Gone already: the system's text, the toast stays, the payload still names it.
  host_->calls.clear();
  // A second delete returns the system's error text, calls nothing on the host and leaves the
  // payload in place.
  EXPECT_EQ(act("delete"), "No such file or directory (os error 2)");
  EXPECT_TRUE(host_->calls.empty());
  EXPECT_EQ(preview()["path"], path_display(pic));
  EXPECT_EQ(act("close"), "null");
  EXPECT_EQ(preview()["kind"], "image");  // closing keeps the payload

  // "edit" leaves the page an intent and closes the toast.
  write_file(pic, *encode_png(gradient(4, 4)));
  show_preview(app_, preview_image(pic, 4, 4));
  EXPECT_EQ(act("edit"), "null");
  // take() removes the pending intent, so the page receives it once.
  auto intent = app_.state<PendingIntent>()->take();
  ASSERT_TRUE(intent);
  EXPECT_EQ(*intent, (Intent{"/screenshot", pic}));
  auto clip = std::make_shared<Clip>();
  app_.manage<ClipboardOwner>(clip);
  // With a clipboard owner managed, "copy" on the image toast copies the 4 x 4 picture.
  EXPECT_EQ(act("copy"), "null");
  EXPECT_EQ(clip->image.width, 4u);
}

}  // namespace
}  // namespace velk
