#pragma once
// Every page of a PDF rendered to a picture: for OCR (lossless files in a
// work folder), for "toImages" (published PNG or JPEG files) and for slides
// (JPEG bytes in memory).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/result.h"
#include "engines/pdf/options/pdf_options.h"
#include "sandbox/engine_memory_watch.h"

namespace velk {

class PdfiumDoc;
class PdfiumPage;

using ProgressFn = std::function<void(double)>;

// A page picture for text recognition and the resolution it was drawn at.
struct ScanPage {
  std::filesystem::path picture;
  uint32_t dpi = 300;
};

struct ScanPageCallbacks {
  std::function<Status(int pages)> on_count;
  // Each page once written, as it comes: the pages of several helpers interleave.
  std::function<Status(size_t index, ScanPage page)> on_page;
  std::function<void(int done, int pages)> on_progress;
  std::function<bool()> cancelled;
};

// The pages as p0001.pgm (grey pages) or p0001.ppm (colour) in `folder`, at
// the resolution of the page's picture when the page is one scanned picture
// (kept within 150 ... 600 dpi), else at 300 dpi. Lossless: compression
// artefacts would cost recognised words. `helpers` PDFium helpers share the
// pages, and `shared` (when given) with the job's other engines the memory.
Status render_pages_task(const std::filesystem::path& pdf, const std::filesystem::path& folder, int helpers,
                         const ScanPageCallbacks& cb, const SharedEngineMemory* shared = nullptr);

// The resolution a page is read at for text recognition (see render_pages_task).
uint32_t scan_dpi(const PdfiumDoc& doc, const PdfiumPage& page);

// "{stem} p01.png" ... published in `out_dir` at `dpi`; both RGB (pages are
// drawn on opaque white), PNG at the default deflate level with the "up" row
// filter, JPEG at quality 90. Checks `stop` before every page.
Result<std::vector<std::filesystem::path>> pages_to_images_task(const std::filesystem::path& pdf,
                                                                const std::filesystem::path& out_dir, uint32_t dpi,
                                                                PageImageFormat format, const ProgressFn& progress,
                                                                std::stop_token stop);

// What follows the input's stem in the name of page `page` (from 1) of
// `count` pages: " p07", padded to the page count's digits, at least two.
std::string page_image_suffix(int page, int count);

struct SlidePicture {
  std::string jpeg;
  uint32_t width = 0;
  uint32_t height = 0;
};

// Pages at 150 dpi, capped at 2000 pixels of width, JPEG quality 88.
Result<std::vector<SlidePicture>> render_slides_task(const std::filesystem::path& pdf, const ProgressFn& progress,
                                                     std::stop_token stop);

}  // namespace velk
