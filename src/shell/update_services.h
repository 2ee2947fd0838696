#pragma once
// The self-update and restart services of the shell: "updater.check",
// "updater.downloadAndInstall" (progress as "updater://progress") and
// "process.restart", which ends the event loop so `run` can start the
// installed program in place of this one.
#include <functional>
#include <string>

#include "core/json.h"

namespace velk::shell {

class ShellApp;

// True when `name` is one of these services; `done` is then called once.
bool run_update_service(ShellApp& shell, const std::string& name, std::function<void(bool, velk::Json)> done);

// Set by "process.restart" once the window loop is to end for a restart.
bool restart_requested();

}  // namespace velk::shell
