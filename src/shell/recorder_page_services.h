#pragma once
// The shell services of the recorder page: the monitor list and the global
// shortcuts that pause and stop a recording while the window is hidden, and
// the recording bar's move by its drag regions.
#include <functional>
#include <string>

#include "core/json.h"

namespace velk::shell {

class ShellApp;

// Handles "window.monitors", "window.startDragging", "globalShortcut.register" and
// "globalShortcut.unregister"; false (and `done` not called) for other names.
bool run_recorder_page_service(ShellApp& shell, const std::string& label, const std::string& name,
                               const velk::Json& args, std::function<void(bool ok, velk::Json value)>& done);

}  // namespace velk::shell
