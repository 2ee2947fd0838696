#pragma once
// The picture editor's two commands: a picture file as a data URL, and the
// edited PNG saved beside its source.
#include <filesystem>
#include <string>

#include "app/app_context.h"
#include "core/result.h"

namespace velk {

inline constexpr uint64_t kEditorMaxBytes = 62914560;  // 60 MiB

// "data:{type};base64,{bytes}" for PNG, JPEG, WebP, GIF and BMP names.
Result<std::string> image_data_url(const std::filesystem::path& path);

// Writes "<stem> (edited).png" (or the first free counter) beside the
// original, copies it to the clipboard and lets the page load it.
Result<std::filesystem::path> save_annotated(AppContext& app, const std::filesystem::path& original,
                                             const std::string& png_base64);

}  // namespace velk
