#pragma once
// A PowerPoint presentation of page pictures: one slide per page, every
// slide the size given by the first page, each picture at its own
// proportions, as large as fits and centred.
#include <cstdint>
#include <filesystem>
#include <vector>

#include "core/result.h"
#include "engines/pdf/page/page_render.h"

namespace velk {

inline constexpr uint64_t kSlideWidthEmu = 9'144'000;  // 10 inches

// The slide height in EMU for a first picture of width x height pixels,
// between 1 and 56 inches.
uint64_t slide_height_emu(uint32_t width, uint32_t height);

// Where a picture of width x height pixels lies on a slide of slide_cx x
// slide_cy EMU: its proportions kept, as large as fits, centred.
struct SlidePlace {
  uint64_t x = 0, y = 0, cx = 0, cy = 0;
  bool operator==(const SlidePlace&) const = default;
};
SlidePlace slide_picture_place(uint32_t width, uint32_t height, uint64_t slide_cx, uint64_t slide_cy);

// Writes the package to `path` (created or truncated). No pictures is
// Message "the PDF has no pages", with no file touched.
Status write_pptx(const std::vector<SlidePicture>& pictures, const std::filesystem::path& path);

}  // namespace velk
