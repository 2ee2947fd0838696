#pragma once
// The four global capture shortcuts: their status, their registration when a
// save changes them or at start, and the capture each press starts.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/app_context.h"
#include "app/capture_settings.h"
#include "core/json.h"

namespace velk {

namespace platform {
class HotkeyService;
}

// The global-shortcut service of a process that holds shortcuts (the window
// program and velk-invoke --stdio); absent otherwise, so nothing registers.
struct ShortcutService {
  std::unique_ptr<platform::HotkeyService> keys;  // null without a display
  ~ShortcutService();
};

// Starts the service and, when "capture.json" exists, registers its
// accelerators (failures only in the status).
void start_capture_shortcuts(AppContext& app);

// [accelerator, registered] for image, text, record, color.
std::vector<std::pair<std::string, bool>> shortcut_status(AppContext& app);
velk::Json shortcut_status_json(AppContext& app);

// Unregisters `previous`, registers the stored accelerators, and sends
// "capture://shortcut-failed" with the texts that failed, if any.
void register_capture_shortcuts(AppContext& app, const Shortcuts& previous);

// The save of "set_capture_settings"; answers the status.
Result<velk::Json> set_capture_settings(AppContext& app, const CaptureSettings& wanted);

// Whether another program holds the bare Print Screen key; true without a
// display, false when it is free or held by this program.
bool print_screen_owned_elsewhere(AppContext& app);

// Opens the desktop's keyboard settings (GNOME, KDE or Xfce, the first found).
Status open_keyboard_settings();

}  // namespace velk
