#pragma once
// The page editor's thumbnails: one small JPEG data URL per page.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/base64.h"
#include "core/result.h"

namespace velk {

inline constexpr uint32_t kThumbnailMinWidth = 40;
inline constexpr uint32_t kThumbnailMaxWidth = 400;
inline constexpr int kThumbnailMaxPages = 500;

uint32_t clamp_thumbnail_width(uint32_t width);

// Pages rendered `width` pixels wide, JPEG quality 75, as
// "data:image/jpeg;base64,..." in page order.
Result<std::vector<std::string>> pdf_thumbnails_task(const std::filesystem::path& pdf, uint32_t width);



}  // namespace velk
