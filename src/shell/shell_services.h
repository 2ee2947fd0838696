#pragma once
// The shell services the page reaches through window.__VELK__.service:
// native dialogs, the link and file opener, the version, window control,
// self-update and restart.
#include <functional>
#include "core/json.h"
#include <nlohmann/json.hpp>
#include <string>

namespace velk::shell {

class ShellApp;

// Runs on the main thread; `done` is called once, now or later.
void run_service(ShellApp& shell, const std::string& label, const std::string& name, const velk::Json& args,
                 std::function<void(bool ok, velk::Json value)> done);

// Whether the opener may hand this address to the system: http, https,
// mailto and tel only.
bool openable_url(const std::string& url);

}  // namespace velk::shell
