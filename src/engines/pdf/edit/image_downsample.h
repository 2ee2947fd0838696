#pragma once
// Lowering the resolution of pictures embedded in a PDF.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>

#include "core/result.h"

namespace velk {

// Shrinks every picture on the pages' own object lists that is stored wider
// than 1.2 x what `dpi` needs at its shown size, then writes the whole
// document to `output`. Masked pictures and stencils are left as they are.
// Shrunk pictures are stored as JPEG at `jpeg_quality` (grey pictures from a
// lossless source and pictures with transparency keep exact pixels, with
// Flate); the answer is the digests of the JPEG pictures put in.
Result<std::set<uint64_t>> downsample_images_task(const std::filesystem::path& input,
                                                  const std::filesystem::path& output, uint32_t dpi,
                                                  int jpeg_quality = 80, const std::function<bool()>& cancelled = {});

// The width in pixels a picture shown `shown_pt` points wide needs at `dpi`;
// at least 1.
uint32_t downsample_target_width(float shown_pt, uint32_t dpi);

}  // namespace velk
