/*
 * Crops every page of a PDF by margins given as percentages of its height and width, in the order
 * top, right, bottom, left. crop_pages_task sends the paths and the four margins, named m0 to m3,
 * to a PDFium worker process, where crop_body reads them back and crop_in_process does the work.
 * Each page's media box is read, shrunk by the margins, and set as both its crop box and its media
 * box. The document is then saved to the output path.
 */
#include "engines/pdf/page_crop.h"

#include <algorithm>
#include <fmt/format.h>

#include "engines/pdf/pdfium_document.h"
#include "engines/pdf/pdfium_helper_tasks.h"
#include "engines/pdf/pdfium_worker.h"

namespace velk {

namespace {
Status crop_in_process(const std::filesystem::path& input, const std::filesystem::path& output,
                       const std::array<float, 4>& margins) {
  const auto [top_m, right_m, bottom_m, left_m] = margins;
  VELK_TRY_ASSIGN(doc, PdfiumDoc::open(input));
  const auto& api = doc.api();
  const int n = doc.page_count();
  for (int i = 0; i < n; ++i) {
    auto page = doc.page(i);
    if (!page) return AppError::message(fmt::format("crop failed: {}", page.error().text()));
    float l = 0, b = 0, r = 0, t = 0;
    if (!api.FPDFPage_GetMediaBox(page->handle(), &l, &b, &r, &t)) {
      // GetMediaBox reads only the page's own entry; a box inherited from the
      // page tree is what the page's bounding box is built from.
      pdfium::RectF box{};
      if (!api.FPDF_GetPageBoundingBox(page->handle(), &box))
        return AppError::message(fmt::format("crop failed: page {} has no media box", i + 1));
      l = box.left, b = box.bottom, r = box.right, t = box.top;
    }
    // Corners are put in order, whichever way round the box gives them.
    const float top = std::max(b, t), bottom = std::min(b, t);
    const float right = std::max(l, r), left = std::min(l, r);
    const float h = top - bottom, w = right - left;
    // Margins are percentages: a page 792 points high with top_m 10 gets nt = 792 - 79.2 = 712.8.
    const float nt = top - h * top_m / 100, nb = bottom + h * bottom_m / 100;
    const float nr = right - w * right_m / 100, nl = left + w * left_m / 100;
    // Margins summing past 100 put nt below nb; max and min keep the new box's corners in order.
    const float ft = std::max(nt, nb), fb = std::min(nt, nb), fr = std::max(nr, nl), fl = std::min(nr, nl);
    api.FPDFPage_SetCropBox(page->handle(), fl, fb, fr, ft);
    api.FPDFPage_SetMediaBox(page->handle(), fl, fb, fr, ft);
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
    // m0 to m3 are read in the order crop_pages_task writes them, matching top, right, bottom,
    // left.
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
