/*
 * Runs one helper's share of a page-by-page PDFium task. It opens the document, reports the page
 * count and lets the caller refuse it, then takes pages either round-robin from the shard index or
 * from the page queue. The document is reopened every few pages to drop PDFium's parsed data.
 */
#include "engines/pdf/helper/pdfium_shards.h"

#include <algorithm>
#include <optional>

#include "engines/pdf/helper/page_queue.h"
#include "engines/pdf/helper/pdfium_document.h"
#include "engines/pdf/helper/pdfium_frames.h"

namespace velk {

namespace {
constexpr int kPagesPerShard = 4;
}  // namespace

// Rounds up to whole groups of four pages, clamped to 1..max_shards: 10 pages with 8 allowed gives
// 3, and 0 pages gives 1.
int shard_count(int pages, int max_shards) {
  return std::clamp((pages + kPagesPerShard - 1) / kPagesPerShard, 1, std::max(1, max_shards));
}

Status for_each_shard_page(const std::filesystem::path& pdf, Shard shard, FrameWriter& out,
                           const std::function<Status(int count)>& check_count,
                           const std::function<Status(PdfiumDoc& doc, int index, int count)>& body,
                           int reopen_every) {
  // An optional lets the old document be destroyed, releasing pdfium_lock, before PdfiumDoc::open
  // takes the lock again.
  std::optional<PdfiumDoc> doc;
  {
    VELK_TRY_ASSIGN(opened, PdfiumDoc::open(pdf));
    doc.emplace(std::move(opened));
  }
  const int n = doc->page_count();
  out.page_count(n);
  if (check_count) VELK_TRY(check_count(n));
  const int k = shard_count(n, shard.max);
  // A shard beyond the needed count still sends the page count but takes no pages.
  if (shard.index >= k) return {};
  int next = shard.index;
  // The next page of this helper, or -1 when it has none left.
  auto take = [&]() -> Result<int> {
    if (shard.queue_fd < 0) {
      const int i = next;
      next += k;
      return i < n ? i : -1;
    }
    VELK_TRY_ASSIGN(queued, next_queued_page(shard.queue_fd));
    if (!queued) return -1;
    if (*queued >= n) return AppError::message("the page queue held a bad index");
    return *queued;
  };
  int since_open = 0;
  for (;;) {
    VELK_TRY_ASSIGN(i, take());
    if (i < 0) break;
    out.page_taken(i);
    // since_open starts at 0, so with the default of 2 each opening serves two pages; a value of 0
    // or less reopens before every page.
    if (since_open >= reopen_every) {
      doc.reset();  // releases the lock and PDFium's parsed objects first
      VELK_TRY_ASSIGN(reopened, PdfiumDoc::open(pdf));
      doc.emplace(std::move(reopened));
      since_open = 0;
    }
    VELK_TRY(body(*doc, i, n));
    ++since_open;
    // page_done is sent only after body succeeds, so a failed page ends the loop without one.
    out.page_done();
  }
  return {};
}

}  // namespace velk
