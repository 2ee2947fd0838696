#pragma once
// A PowerPoint presentation of page pictures: one slide per page, each
// filled by its picture, every slide the size given by the first page.
#include <cstdint>
#include <filesystem>
#include <vector>

#include "core/result.h"
#include "engines/pdf/page_render.h"

namespace velk {

inline constexpr uint64_t kSlideWidthEmu = 9'144'000;  // 10 inches

// The slide height in EMU for a first picture of width x height pixels,
// between 1 and 56 inches.
uint64_t slide_height_emu(uint32_t width, uint32_t height);

// Writes the package to `path` (created or truncated). No pictures is
// Message "the PDF has no pages", with no file touched.
Status write_pptx(const std::vector<SlidePicture>& pictures, const std::filesystem::path& path);

}  // namespace velk
