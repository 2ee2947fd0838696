#pragma once
// Every page of a PDF rendered to a picture: for OCR (JPEG files in a work
// folder), for "toImages" (published PNG or JPEG files) and for slides
// (JPEG bytes in memory).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/result.h"
#include "engines/pdf/pdf_options.h"

namespace velk {

using ProgressFn = std::function<void(double)>;

// p0001.jpg, p0002.jpg ... at 300 dpi, JPEG quality 85, in `folder`.
Result<std::vector<std::filesystem::path>> render_pages_task(const std::filesystem::path& pdf,
                                                             const std::filesystem::path& folder,
                                                             const ProgressFn& progress,
                                                             const std::function<bool()>& cancelled);

// "{stem} p01.png" ... published in `out_dir` at `dpi`; PNG keeps RGBA, JPEG
// (quality 90) is RGB. Checks `stop` before every page.
Result<std::vector<std::filesystem::path>> pages_to_images_task(const std::filesystem::path& pdf,
                                                                const std::filesystem::path& out_dir, uint32_t dpi,
                                                                PageImageFormat format, const ProgressFn& progress,
                                                                std::stop_token stop);

// The output stem of page `page` (from 1) of `count` pages.
std::string page_image_stem(const std::string& stem, int page, int count);

struct SlidePicture {
  std::string jpeg;
  uint32_t width = 0;
  uint32_t height = 0;
};

// Pages at 150 dpi, capped at 2000 pixels of width, JPEG quality 88.
Result<std::vector<SlidePicture>> render_slides_task(const std::filesystem::path& pdf, const ProgressFn& progress,
                                                     std::stop_token stop);

}  // namespace velk
