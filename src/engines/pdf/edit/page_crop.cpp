#include "engines/pdf/edit/page_crop.h"

#include <algorithm>
#include <fmt/format.h>

#include "engines/pdf/edit/page_drawing.h"
#include "engines/pdf/helper/pdfium_document.h"
#include "engines/pdf/helper/pdfium_helper_tasks.h"
#include "engines/pdf/helper/pdfium_worker.h"

namespace velk {

namespace {

// The page's new box in user space: the margins (top, right, bottom, left,
// percent of the shown size) trimmed from the page as it is shown, that is
// its visible box (the crop box within the media box) turned by its
// /Rotate. The result lies within the visible box, so a crop never shows
// what an earlier crop hid.
pdfium::RectF trimmed_box(const PageFrame& frame, const std::array<float, 4>& margins) {
  const auto [top_m, right_m, bottom_m, left_m] = margins;
  const double w = frame.width, h = frame.height;
  const auto [x0, y0] = apply(frame.to_user, w * left_m / 100, h * bottom_m / 100);
  const auto [x1, y1] = apply(frame.to_user, w - w * right_m / 100, h - h * top_m / 100);
  return {.left = float(std::min(x0, x1)), .top = float(std::max(y0, y1)), .right = float(std::max(x0, x1)),
          .bottom = float(std::min(y0, y1))};
}

Status crop_in_process(const std::filesystem::path& input, const std::filesystem::path& output,
                       const std::array<float, 4>& margins) {
  VELK_TRY_ASSIGN(doc, PdfiumDoc::open(input));
  const auto& api = doc.api();
  const int n = doc.page_count();
  for (int i = 0; i < n; ++i) {
    auto page = doc.page(i);
    if (!page) return AppError::message(fmt::format("crop failed: {}", page.error().text()));
    const pdfium::RectF box = trimmed_box(page_frame(api, *page), margins);
    api.FPDFPage_SetCropBox(page->handle(), box.left, box.bottom, box.right, box.top);
    api.FPDFPage_SetMediaBox(page->handle(), box.left, box.bottom, box.right, box.top);
  }
  auto saved = doc.save_copy(output);
  if (!saved) return AppError::message(fmt::format("crop failed: {}", saved.error().text()));
  return {};
}

}  // namespace

Status crop_body(const HelperArgs& args, FrameWriter&) {
  VELK_TRY_ASSIGN(input, args.path("input"));
  VELK_TRY_ASSIGN(output, args.path("output"));
  std::array<float, 4> margins{};
  for (size_t i = 0; i < 4; ++i) {
    VELK_TRY_ASSIGN(m, args.f32(fmt::format("m{}", i)));
    margins[i] = m;
  }
  return crop_in_process(input, output, margins);
}

Status crop_pages_task(const std::filesystem::path& input, const std::filesystem::path& output,
                       const std::array<float, 4>& margins, const std::function<bool()>& cancelled) {
  WorkerTask task{"crop", {{"input", input.string()}, {"output", output.string()}}};
  // Written exactly, so the helper computes with the same floats.
  for (size_t i = 0; i < 4; ++i) task.args.push_back({fmt::format("m{}", i), fmt::format("{}", margins[i])});
  WorkerCallbacks cb;
  cb.cancelled = cancelled;
  VELK_TRY(run_pdfium_worker(task, cb));
  return {};
}

}  // namespace velk
