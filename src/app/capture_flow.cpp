/*
 * Runs a screen capture from its start to its result. run_shortcut_action marks the shared Capture
 * state as starting, hides the main window if asked, freezes every monitor on the pool and
 * publishes the session. It then opens one overlay per monitor and finally waits for the monitor
 * PNGs being written in the background. The page queries capture_info while the overlays are open.
 * capture_finish takes the session through end_capture and produces the result for the session's
 * mode. Every read or write of cap->session happens under session_mu; the session pointer is the
 * one token that decides which caller ends a capture.
 */
#include "app/capture_flow.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <nlohmann/json.hpp>
#include <thread>

#include "app/asset_scope.h"
#include "app/capture_host.h"
#include "app/capture_settings.h"
#include "app/clipboard.h"
#include "app/preview.h"
#include "app/recording.h"
#include "app/screen_freezer.h"
#include "core/executor.h"
#include "core/file_utils.h"
#include "engines/capture/capture_state.h"
#include "engines/capture/region_text.h"
#include "engines/capture/screenshot_file.h"
#include "engines/capture/scroll_stitch.h"
#include "engines/capture/selection.h"
#include "engines/picture/image_encode.h"
#include "platform/x_pointer.h"
#include "platform/x_screen.h"
#include "platform/x_windows.h"

namespace velk {
namespace fs = std::filesystem;
using json = velk::Json;
using namespace std::chrono_literals;

namespace {

// Pause after closing or hiding a window, so that it has left the screen before a grab or a
// recording begins.
constexpr auto kVanishWait = 250ms;

// Clears the "starting" mark of the capture state on every way out.
class StartingMark {
 public:
  explicit StartingMark(std::shared_ptr<Capture> cap) : cap_(std::move(cap)) {}
  // Only `starting` is cleared; a session published meanwhile stays, so the "busy" check in
  // run_shortcut_action still holds while the overlays are open.
  ~StartingMark() {
    if (!cap_) return;
    std::lock_guard lock(cap_->session_mu);
    cap_->starting = false;
  }

 private:
  std::shared_ptr<Capture> cap_;
};

Picture to_picture(platform::ScreenImage img) { return Picture{img.width, img.height, 4, std::move(img.rgba)}; }

// The screen has no transparency: its frozen picture is stored without the
// alpha channel, a quarter less to compress (it reads back as opaque RGBA).
Picture opaque_rgb(const platform::ScreenPixels& grab) {
  // Each ARGB word gives its bits 16–23, 8–15 and 0–7 as R, G and B, and the top byte is dropped;
  // for example, 0xFF112233 becomes the bytes 0x11, 0x22, 0x33.
  Picture out{grab.width, grab.height, 3, std::vector<uint8_t>(size_t(grab.width) * grab.height * 3)};
  uint8_t* d = out.pixels.data();
  for (const uint32_t p : grab.argb) *d++ = uint8_t(p >> 16), *d++ = uint8_t(p >> 8), *d++ = uint8_t(p);
  return out;
}

// Runs blocking work on the pool and waits; a throw becomes "<what>: <text>".
template <class F>
auto on_pool(F f, const char* what) -> decltype(f()) {
  // `what` is joined to the exception text with nothing in between, so callers pass their own ": "
  // or an empty string; the result type of f must accept an AppError.
  try {
    return Executor::instance().run_blocking(std::move(f)).get();
  } catch (const std::exception& e) {
    return AppError::message(fmt::format("{}{}", what, e.what()));
  } catch (...) {
    return AppError::message(fmt::format("{}{}", what, "unknown panic"));
  }
}

void allow_asset(AppContext& app, const fs::path& file) {
  // Does nothing when no AssetScope has been registered, for example in a run without a page.
  if (auto scope = app.state<AssetScope>()) scope->allow_file(file);
}

// The grab as "monitor{n}.png", on the pool; never throws, as the session
// waits for it when dropped.
std::shared_future<Status> write_frozen(std::shared_ptr<const platform::ScreenPixels> grab, fs::path path) {
  return Executor::instance()
      .run_blocking([grab = std::move(grab), path = std::move(path)]() -> Status {
        try {
          // The fastest encoding is chosen because the file only needs to exist soon after the
          // freeze; the grab is kept alive by the shared pointer that the lambda captures.
          auto png = encode_png(opaque_rgb(*grab), {.fastest = true});
          if (!png) return AppError::message("screen capture failed: " + png.error().text());
          if (auto s = write_whole_file(path, *png); !s)
            return AppError::message("screen capture failed: " + s.error().text());
          return {};
        } catch (const std::exception& e) {
          return AppError::message(fmt::format("screen capture failed: {}", e.what()));
        }
      })
      .share();
}

// Closing windows must not end up in a grab or a recording.
void close_and_settle(CaptureHost* host, std::string_view prefix) {
  // The wait is paid only when a matching window existed and was closed.
  if (!host || !host->has_window(prefix)) return;
  host->close_windows(prefix);
  std::this_thread::sleep_for(kVanishWait);
}

}  // namespace

Result<FrozenScreen> capture_screen_task(ScreenFreezer& freezer, bool restore_main, CaptureMode mode) {
  VELK_TRY_ASSIGN(work, make_work_dir());
  // Adds the "screen capture failed: " prefix only when the text does not already begin with it;
  // for example, "no display" becomes "screen capture failed: no display", while an already
  // prefixed text stays as it is.
  const auto fail = [](const AppError& e) {
    const std::string t = e.text();
    return AppError::message(t.rfind("screen capture failed: ", 0) == 0 ? t : "screen capture failed: " + t);
  };
  auto desktop = freezer.freeze();
  if (!desktop) return fail(desktop.error());
  if (desktop->monitors.empty()) return AppError::message("no screen found to capture");
  std::vector<DesktopWindow> desk;
  // Window titles are moved out of the freeze result; only the copied list `desk` is used from
  // here on.
  for (auto& w : desktop->windows) desk.push_back({std::move(w.title), w.x, w.y, w.width, w.height});

  FrozenScreen frozen{CaptureSession{{}, std::move(work), restore_main, mode}, {}};
  CaptureSession& session = frozen.session;
  // The PNG files are written on the pool, in parallel, while the overlays
  // show the grabs.
  for (size_t i = 0; i < desktop->monitors.size(); ++i) {
    const auto& m = desktop->monitors[i];
    auto& grab = desktop->grabs[i];
    MonitorShot shot;
    shot.index = uint32_t(i);
    // The size is taken from the grab, in physical pixels, while the position and the window
    // filter below use the monitor's rectangle.
    shot.x = m.x, shot.y = m.y, shot.width = grab->width, shot.height = grab->height;
    shot.image = session.work / fmt::format("monitor{}.png", i);
    shot.windows = windows_over(desk, m.x, m.y, m.width, m.height);
    session.writes.add(shot.index, write_frozen(grab, shot.image));
    frozen.grabs.push_back(std::move(grab));
    session.shots.push_back(std::move(shot));
  }
  return frozen;
}

Status run_shortcut_action(AppContext& app, CaptureMode mode, bool hide_main) {
  auto cap = app.state<Capture>();
  if (!cap) return AppError::message("screen capture failed: no capture state");
  {
    std::lock_guard lock(cap->session_mu);
    // A second press while a capture is open or still starting is ignored and reported as success;
    // the check and the mark are made under one lock so that two presses cannot both pass.
    if (cap->session || cap->starting) return {};
    cap->starting = true;
  }
  StartingMark mark(cap);

  // A record press during a recording stops it.
  if (mode == CaptureMode::Record || mode == CaptureMode::Gif) {
    // The stop path returns before any delay, window hiding or freeze takes place.
    if (is_recording(app)) {
      (void)finish_recording(app);  // reported through the event or the preview
      return {};
    }
  }
  uint32_t delay = 0;
  // Only Image and Text modes honour the stored delay, and it is capped at 30 seconds whatever the
  // file says.
  if (mode == CaptureMode::Image || mode == CaptureMode::Text) delay = std::min<uint32_t>(load_capture_settings().delay, 30);

  auto host_ptr = app.state<CaptureHost>();
  CaptureHost* host = host_ptr.get();
  bool restore_main = false;
  // restore_main is set only when the main window was actually visible and hidden here, so
  // end_capture never shows a window that the user had closed.
  if (hide_main && host && host->main_visible().value_or(false)) {
    restore_main = true;
    host->hide_main();
    std::this_thread::sleep_for(kVanishWait);
  }
  // A failed start gives back the main window it hid.
  const auto give_back = [&] {
    if (restore_main && host) host->show_main();
  };
  if (delay > 0) {
    app.emit("capture://countdown", delay);
    std::this_thread::sleep_for(std::chrono::seconds(delay));
  }
  // Closes any preview toast left from an earlier capture, so that it does not appear in the
  // frozen picture.
  close_and_settle(host, "preview");

  auto freezer = app.state<ScreenFreezer>();
  if (!freezer) {
    give_back();
    return AppError::message("screen capture failed: no capture state");
  }
  // A throw inside the freeze comes back as a "capture crashed: …" error instead of leaving the
  // pool task.
  auto frozen = on_pool([freezer, restore_main, mode] { return capture_screen_task(*freezer, restore_main, mode); },
                        "capture crashed: ");
  if (!frozen) {
    give_back();
    return frozen.error();
  }
  // Held before any overlay is filled: a filled page asks for it at once, and
  // asked too early it would cancel the capture.
  auto held = std::make_shared<CaptureSession>(std::move(frozen->session));
  {
    std::lock_guard lock(cap->session_mu);
    cap->session = held;
  }
  for (size_t i = 0; i < held->shots.size(); ++i) {
    const MonitorShot& shot = held->shots[i];
    // The page reads a picture only for its loupe: served once written.
    if (auto scope = app.state<AssetScope>()) scope->allow_file(shot.image, held->writes.of(shot.index));
    if (!host) continue;
    // frozen->grabs[i] is moved into the overlay; index i is valid because the grabs were pushed
    // in shot order.
    if (auto s = host->open_overlay(shot.index, shot.x, shot.y, shot.width, shot.height, std::move(frozen->grabs[i]));
        !s) {
      {
        std::lock_guard lock(cap->session_mu);
        // The session is cleared only if it is still the one published here; a capture that
        // another call has already ended is left untouched.
        if (cap->session == held) cap->session = nullptr;
      }
      host->close_windows("overlay-");
      give_back();
      return AppError::message(s.error().text());
    }
  }
  // The files last, off the way to the overlays: a failed write ends the
  // capture as a failed freeze does, unless the capture has ended already.
  if (auto written = held->writes.wait_all(); !written) {
    {
      std::lock_guard lock(cap->session_mu);
      // When finish or end_capture has already taken the session, the write failure is dropped and
      // the start counts as successful.
      if (cap->session != held) return {};
      cap->session = nullptr;
    }
    if (host) host->close_windows("overlay-");
    give_back();
    return written.error();
  }
  return {};
}

// Overlays close before the session is taken; std::exchange makes a second caller receive nullptr,
// so only one caller acts on a given session.
std::shared_ptr<CaptureSession> end_capture(AppContext& app, bool show_main) {
  auto host = app.state<CaptureHost>();
  if (host) host->close_windows("overlay-");
  std::shared_ptr<CaptureSession> taken;
  if (auto cap = app.state<Capture>()) {
    std::lock_guard lock(cap->session_mu);
    taken = std::exchange(cap->session, nullptr);
  }
  if (taken && taken->restore_main && show_main && host) host->show_main();
  return taken;
}

// The session lock is held while the shot is read and turned into JSON, so a concurrent end cannot
// free it mid-answer.
Result<json> capture_info(AppContext& app, uint32_t index) {
  auto cap = app.state<Capture>();
  if (!cap) return AppError::message("no capture in progress");
  std::lock_guard lock(cap->session_mu);
  if (!cap->session) return AppError::message("no capture in progress");
  const MonitorShot* shot = cap->session->shot(index);
  if (!shot) return AppError::message("unknown screen");
  return json::array({capture_mode_name(cap->session->mode), monitor_shot_json(*shot)});
}

// Example: on a monitor 1920 wide at x 100, a 4-wide selection at x 1910 becomes 16 wide, left =
// min(1910, 1904) = 1904, and the desktop x is 2004. On a monitor narrower than 16 pixels, left
// clamps to 0.
Rect record_region(const MonitorShot& shot, const Rect& sel) {
  const uint32_t w = std::max<uint32_t>(sel.width, 16), h = std::max<uint32_t>(sel.height, 16);
  // Moved back inside the monitor when the enlargement passes its edge.
  int64_t left = std::min<int64_t>(sel.x, int64_t(shot.width) - w);
  int64_t top = std::min<int64_t>(sel.y, int64_t(shot.height) - h);
  left = std::max<int64_t>(left, 0), top = std::max<int64_t>(top, 0);
  return Rect{int32_t(left + shot.x), int32_t(top + shot.y), w, h};
}

Result<SavedPicture> capture_scrolling(AppContext& app, uint32_t index, const Rect& r, const fs::path& folder) {
  const auto failed = [](const AppError& e) { return AppError::message("screen capture failed: " + e.text()); };
  // Opens its own X connection and lists the monitors again, because the session is already gone;
  // a monitor removed since the freeze makes the index invalid.
  auto x = platform::XConnection::open();
  if (!x) return failed(x.error());
  auto monitors = platform::list_monitors(*x);
  if (!monitors) return failed(monitors.error());
  if (index >= monitors->size()) return AppError::message("that screen is gone");
  const platform::Monitor m = (*monitors)[index];
  platform::ScreenGrabber grabber(*x);
  // The pointer is parked at the centre of the selection, in desktop coordinates, so that the
  // wheel scrolls the content under the region.
  const int32_t px = m.x + r.x + int32_t(r.width / 2), py = m.y + r.y + int32_t(r.height / 2);
  ScrollDriver driver{
      [&]() -> Result<Picture> {
        // The whole monitor is grabbed live each time and then cut to the selection; a selection
        // that no longer fits yields an empty 0 × 0 picture instead of an error.
        auto img = grabber.grab(m.x, m.y, m.width, m.height);
        if (!img) return failed(img.error());
        Picture full = to_picture(std::move(*img));
        auto cut = clamp_selection(r, full.width, full.height);
        if (!cut) return Picture{0, 0, 4, {}};
        return crop_rgba(full, *cut);
      },
      [&] {
        (void)platform::warp_pointer(*x, px, py);
        (void)platform::wheel_down_three(*x);
      },
      [] { std::this_thread::sleep_for(450ms); }};
  VELK_TRY_ASSIGN(pic, stitch_scrolling(driver));
  VELK_TRY_ASSIGN(path, save_screenshot(pic, folder));
  // A clipboard refusal does not fail the capture; it shows up only as copied = false.
  const bool copied = bool(copy_image(app, pic));
  return SavedPicture{path, pic.width, pic.height, copied};
}

namespace {

Status finish_image(AppContext& app, const Picture& pic, const fs::path& folder) {
  // The save and the copy run on the pool; any failure, or a throw, is shown in the preview and
  // the function still returns success.
  auto saved = on_pool([&]() -> Result<SavedPicture> {
    VELK_TRY_ASSIGN(path, save_screenshot(pic, folder));
    return SavedPicture{path, pic.width, pic.height, bool(copy_image(app, pic))};
  }, "");
  if (!saved) {
    show_preview(app, preview_error(saved.error().text()));
    return {};
  }
  allow_asset(app, saved->path);
  show_preview(app, preview_image(saved->path, pic.width, pic.height, saved->copied));
  return {};
}

void finish_text(AppContext& app, const Picture& pic, const std::vector<std::string>& languages) {
  auto text = read_region_text(pic, languages);
  if (!text) return show_preview(app, preview_error(text.error().text()));
  // An empty recognition result is shown as a message and never copied to the clipboard.
  if (text->empty()) return show_preview(app, preview_error("No text was found in that area."));
  if (auto c = copy_text(app, *text); !c) return show_preview(app, preview_error(c.error().text()));
  show_preview(app, preview_text(*text));
}

}  // namespace

Status capture_finish(AppContext& app, uint32_t index, const Rect& rect) {
  auto cap = app.state<Capture>();
  std::shared_ptr<CaptureSession> session;
  bool scroll = false;
  if (cap) {
    // The mode is read before end_capture, which takes the session away; Scroll delays showing the
    // main window until after the scrolling.
    std::lock_guard lock(cap->session_mu);
    scroll = cap->session && cap->session->mode == CaptureMode::Scroll;
  }
  // A scrolling capture shows the main window only after the scrolling, so
  // the window cannot cover the region and take the wheel.
  session = end_capture(app, !scroll);
  // A null session means the capture has already been ended by another call, so there is nothing
  // to finish.
  if (!session) return {};
  auto host = app.state<CaptureHost>();
  const bool restore = session->restore_main;
  const auto show_main_again = [&] {
    if (restore && host) host->show_main();
  };
  const MonitorShot* found = session->shot(index);
  if (!found) {
    // Only Scroll needs this, because every other mode already had the main window shown by
    // end_capture.
    if (scroll) show_main_again();
    return AppError::message("unknown screen");
  }
  const MonitorShot shot = *found;
  const fs::path folder = default_screenshot_dir();
  const CaptureSettings settings = load_capture_settings();

  switch (session->mode) {
    case CaptureMode::Pick: {
      // An invalid selection is one of the errors returned to the overlay; the picked rectangle is
      // converted to desktop coordinates.
      VELK_TRY_ASSIGN(sel, check_selection(clamp_selection(rect, shot.width, shot.height)));
      const json picked{{"x", sel.x + shot.x}, {"y", sel.y + shot.y}, {"width", sel.width}, {"height", sel.height}};
      // With a host, the event reaches only the main window; without one, it is broadcast.
      if (host) host->emit_to("main", "capture://picked", picked);
      else app.emit("capture://picked", picked);
      return {};
    }
    case CaptureMode::Color: {
      // The colour is read from this monitor's written PNG, so the write must be complete;
      // negative click coordinates are clamped to 0.
      if (auto written = session->writes.wait(shot.index); !written)
        return show_preview(app, preview_error(written.error().text())), Status{};
      auto hex = pick_pixel_color(shot.image, uint32_t(std::max(rect.x, 0)), uint32_t(std::max(rect.y, 0)));
      // Releasing the session early lets its work folder go as soon as the colour has been read,
      // presumably; the only certainty is that no later step here uses it.
      session.reset();
      if (!hex) return show_preview(app, preview_error(hex.error().text())), Status{};
      if (auto c = copy_text(app, *hex); !c) return show_preview(app, preview_error(c.error().text())), Status{};
      show_preview(app, preview_color(*hex));
      return {};
    }
    case CaptureMode::Record:
    case CaptureMode::Gif: {
      const CaptureMode mode = session->mode;
      // The session is released before recording starts; only the copied shot is used afterwards.
      session.reset();
      VELK_TRY_ASSIGN(sel, check_selection(clamp_selection(rect, shot.width, shot.height)));
      const Rect region = record_region(shot, sel);
      // The overlays were just closed: they must not be recorded.
      std::this_thread::sleep_for(kVanishWait);
      RecordOptions options;
      options.source = RegionSource{{region.x, region.y, region.width, region.height}};
      // Only Record takes system audio; Gif records the region without sound.
      options.system_audio = mode == CaptureMode::Record;
      const FinishMode finish = mode == CaptureMode::Record ? FinishMode::CaptureVideo : FinishMode::CaptureGif;
      if (auto s = start_recording(app, options, folder, finish); !s) {
        show_preview(app, preview_error(s.error().text()));
        return {};
      }
      if (host) host->open_recording_bar(shot.x, shot.y, shot.width);
      return {};
    }
    case CaptureMode::Scroll: {
      // The selection is checked before the session is released, so on failure the main window is
      // shown again and the error goes back to the overlay.
      auto sel = check_selection(clamp_selection(rect, shot.width, shot.height));
      if (!sel) {
        show_main_again();
        return sel.error();
      }
      session.reset();
      std::this_thread::sleep_for(kVanishWait);
      // The scrolling runs on the pool, and the main window returns whether it succeeds or fails.
      auto done = on_pool([&] { return capture_scrolling(app, shot.index, *sel, folder); }, "");
      show_main_again();
      if (!done) {
        show_preview(app, preview_error(done.error().text()));
        return {};
      }
      allow_asset(app, done->path);
      show_preview(app, preview_image(done->path, done->width, done->height, done->copied));
      return {};
    }
    case CaptureMode::Image:
    case CaptureMode::Text: {
      const CaptureMode mode = session->mode;
      // The crop reads this monitor's written PNG, so the write is awaited first, inside the pool
      // task, instead of on the caller's thread.
      VELK_TRY_ASSIGN(pic, on_pool([&]() -> Result<Picture> {
        VELK_TRY(session->writes.wait(shot.index));
        return crop_capture(shot, rect);
      }, ""));
      session.reset();
      if (mode == CaptureMode::Image) return finish_image(app, pic, folder);
      finish_text(app, pic, ocr_language_codes(settings.ocr_languages));
      return {};
    }
  }
  return {};
}

}  // namespace velk
