/*
 * Renders every page of a PDF to a small JPEG and returns each as a base64 data URL, in page
 * order. The program side runs the "thumbnails" task across several pdfium helpers. Each helper
 * runs thumbnails_body over its shard of pages and sends each page's JPEG as an item tagged with
 * its page index. The page limit is checked on both sides, and the count has to arrive before the
 * items it sizes.
 */
#include "engines/pdf/page/page_thumbnails.h"

#include <algorithm>
#include <fmt/format.h>

#include "engines/pdf/helper/pdfium_document.h"
#include "engines/pdf/helper/pdfium_helper_tasks.h"
#include "engines/pdf/helper/pdfium_worker.h"
#include "engines/picture/image_encode.h"

namespace velk {

// Widths outside the limits go to the nearer one, so 10 becomes 40 and 1000 becomes 400.
uint32_t clamp_thumbnail_width(uint32_t width) { return std::clamp(width, kThumbnailMinWidth, kThumbnailMaxWidth); }


namespace {
// Exactly kThumbnailMaxPages pages still passes; only more pages fail.
Status check_thumbnail_pages(int n) {
  if (n > kThumbnailMaxPages)
    return AppError::unsupported_file(
        fmt::format("this PDF has {} pages; the page editor handles up to {}", n, kThumbnailMaxPages));
  return {};
}
}  // namespace

Status thumbnails_body(const HelperArgs& args, FrameWriter& out) {
  VELK_TRY_ASSIGN(pdf, args.path("path"));
  VELK_TRY_ASSIGN(width, args.u32("width"));
  return for_each_shard_page(pdf, args.shard(), out, check_thumbnail_pages,
                             [&](PdfiumDoc& doc, int i, int) -> Status {
                               VELK_TRY_ASSIGN(page, doc.page(i));
                               const double page_w = page.width();
                               // A page without width cannot be scaled to the thumbnail width.
                               const double scale = page_w > 0 ? double(width) / page_w : 0.0;
                               VELK_TRY_ASSIGN(pic, render_page(doc, page, scale));
                               VELK_TRY_ASSIGN(jpeg, encode_jpeg(pic, 75));
                               out.item(uint32_t(i), jpeg);
                               return {};
                             });
}

Result<std::vector<std::string>> pdf_thumbnails_task(const std::filesystem::path& pdf, uint32_t width) {
  std::vector<std::string> urls;
  std::vector<bool> seen;
  WorkerCallbacks cb;
  cb.on_count = [&](int n) -> Status {
    VELK_TRY(check_thumbnail_pages(n));
    urls.resize(size_t(n));
    seen.resize(size_t(n));
    return {};
  };
  cb.on_item = [&](const WorkerItem& item) -> Status {
    // An index at or past the count is a damaged answer, as is any item that arrives before the
    // count has sized the lists.
    if (item.index >= urls.size()) return damaged_answer_error();
    urls[item.index] = "data:image/jpeg;base64," + base64_encode(item.bytes);
    seen[item.index] = true;
    return {};
  };
  const WorkerTask task{.name = "thumbnails",
                        .args = {{"path", pdf.string()}, {"width", std::to_string(width)}},
                        .start_all = true};
  VELK_TRY(run_pdfium_worker(task, cb, pdfium_parallelism()));
  // Every page has to have arrived; a page no helper sent leaves its flag false.
  if (std::find(seen.begin(), seen.end(), false) != seen.end())
    return damaged_answer_error();
  return urls;
}

}  // namespace velk
