#pragma once
// A capture from start to result: freezing the monitors under overlays, the
// session's end, and turning a selection into the mode's result.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "app/app_context.h"
#include "core/result.h"
#include "engines/capture/capture_types.h"
#include "engines/picture/picture.h"
#include "platform/x_screen.h"

namespace velk {

// Starts a capture (from the page with `hide_main`, from a shortcut
// without). Does nothing while a capture is open or starting. Blocks through
// the delay and the freeze: run it as a task.
Status run_shortcut_action(AppContext& app, CaptureMode mode, bool hide_main);

// Lists the windows and grabs every monitor. The grabs come back in memory,
// in the order of the session's shots, for the overlays to paint at once;
// each is written into "monitor{n}.png" of a new work folder on the pool
// meanwhile (the session's `writes`). Blocking.
struct FrozenScreen {
  CaptureSession session;
  std::vector<std::shared_ptr<const platform::ScreenPixels>> grabs;
};
class ScreenFreezer;
Result<FrozenScreen> capture_screen_task(ScreenFreezer& freezer, bool restore_main, CaptureMode mode);

// Closes every overlay, takes the session, shows the main window again when
// the start hid it (not for "scroll", whose caller shows it afterwards).
std::shared_ptr<CaptureSession> end_capture(AppContext& app, bool show_main = true);

// The answer to "capture_info": [mode, shot].
Result<velk::Json> capture_info(AppContext& app, uint32_t index);

// Ends the capture and produces the mode's result (toast, clipboard, file,
// event). Errors are the few the overlay is told; the rest go to the toast.
Status capture_finish(AppContext& app, uint32_t index, const Rect& rect);

// The desktop region a capture-started recording takes: the selection made
// at least 16 x 16, moved left and up to stay on the monitor.
Rect record_region(const MonitorShot& shot, const Rect& selection);

// Grabs the live region after each wheel step and stitches the views; saves
// and copies the result. Blocking.
struct SavedPicture {
  std::filesystem::path path;
  uint32_t width = 0, height = 0;
  bool copied = true;  // false: saved, but the clipboard refused it
};
Result<SavedPicture> capture_scrolling(AppContext& app, uint32_t index, const Rect& region,
                                       const std::filesystem::path& folder);

}  // namespace velk
