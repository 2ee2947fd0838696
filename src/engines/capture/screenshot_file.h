#pragma once
// Where screenshots go and how they are written: "Screenshot <local time>.png"
// under the first free name, through a temporary file.
#include <filesystem>
#include <optional>

#include "core/result.h"
#include "engines/picture/picture.h"

namespace velk {

// The configured folder, else Pictures/"Velk Screenshots" (the home folder in
// place of Pictures when that is unknown, "." when neither is).
std::filesystem::path screenshot_dir(const std::optional<std::filesystem::path>& configured);

// Creates the folder, encodes the RGBA picture as PNG and publishes it.
// Io for the folder or file; "screen capture failed: {}" when encoding fails.
Result<std::filesystem::path> save_screenshot(const Picture& pic, const std::filesystem::path& dir);

}  // namespace velk
