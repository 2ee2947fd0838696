#pragma once
// Launch at login: an XDG autostart entry that starts the program beside the
// running one with "--minimized".
#include <filesystem>

#include "core/result.h"

namespace velk {

// $XDG_CONFIG_HOME/autostart/com.zurozovad.pdf.desktop; empty without a home.
std::filesystem::path autostart_entry_path();

// The entry's text for a program path: Exec is the path quoted for a desktop
// entry, then --minimized.
std::string autostart_entry_text(const std::filesystem::path& program);

// Writes or removes the entry.
Status set_autostart_entry(bool enabled);
// True when the entry exists, names this program and is not hidden.
bool autostart_entry_enabled();

}  // namespace velk
