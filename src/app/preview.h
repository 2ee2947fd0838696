#pragma once
// The preview toast: the latest result, the window that shows it, and the
// actions its buttons ask for.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "app/app_context.h"
#include "core/json.h"
#include "core/result.h"

namespace velk {

// Payloads, "kind" first. `copied` false marks a picture that was saved but
// could not be put on the clipboard.
velk::Json preview_image(const std::filesystem::path& path, uint32_t width, uint32_t height, bool copied = true);
velk::Json preview_text(const std::string& text);
velk::Json preview_color(const std::string& hex);
velk::Json preview_video(const std::filesystem::path& path);
velk::Json preview_error(const std::string& message);

// Stores the payload, then updates or opens the toast window. Never fails.
void show_preview(AppContext& app, const velk::Json& payload);
void close_preview(AppContext& app);

// The stored payload, or null.
velk::Json preview_info(AppContext& app);
// "close", "copy", "edit", "delete" on the stored payload.
Status preview_action(AppContext& app, const std::string& action);

}  // namespace velk
