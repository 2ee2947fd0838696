/*
 * Renders PDF pages to JPEG or PNG in three ways: files in a work folder, published output files,
 * and slide pictures kept in memory. Each way fills a PageStyle, turns it into a "page_images"
 * WorkerTask and passes it to run_pdfium_worker with callbacks. Helpers run page_images_body,
 * which rebuilds the style from the task arguments and streams its shard's pages back as indexed
 * items. Items from several helpers can arrive out of order, so the callbacks place each item by
 * its page index, and on_count sets how many pages to expect.
 */
#include "engines/pdf/page_render.h"

#include <algorithm>
#include <fmt/format.h>
#include <future>
#include <map>
#include <optional>

#include "core/executor.h"
#include "core/file_utils.h"
#include "core/temp_file.h"
#include "engines/image/image_encode.h"
#include "engines/pdf/pdfium_document.h"
#include "engines/pdf/pdfium_helper_tasks.h"
#include "engines/pdf/pdfium_worker.h"

namespace velk {
namespace fs = std::filesystem;

namespace {

// How the helper renders and encodes each page.
struct PageStyle {
  // Dpi scales by dpi/72. Slide derives the scale from the page width and ignores dpi.
  enum class Scale { Dpi, Slide } scale = Scale::Dpi;
  uint32_t dpi = 72;
  PageImageFormat format = PageImageFormat::Jpg;
  int quality = 90;

  // Slide example: a 612 pt wide page gives min(3.27, 2.08) = 2.08, about 1275 pixels wide, while
  // a 1440 pt page gives min(1.39, 2.08) = 1.39, exactly 2000 pixels. The max with 1 keeps a zero
  // width from dividing by zero.
  double scale_for(float width_pt) const {
    if (scale == Scale::Slide) return std::min(2000.0 / std::max<double>(width_pt, 1.0), 150.0 / 72.0);
    return double(dpi) / 72.0;
  }
  // Serialises every field as text. style_from reads the same keys back, so the two must change
  // together.
  WorkerTask task(const fs::path& pdf) const {
    return {"page_images",
            {{"path", pdf.string()},
             {"scale", scale == Scale::Slide ? "slide" : "dpi"},
             {"dpi", std::to_string(dpi)},
             {"format", format == PageImageFormat::Png ? "png" : "jpg"},
             {"quality", std::to_string(quality)}}};
  }
};

// If any of the four arguments is missing, the whole style fails. Unrecognised scale or format
// text falls back to Dpi or Jpg.
Result<PageStyle> style_from(const HelperArgs& args) {
  PageStyle s;
  VELK_TRY_ASSIGN(scale, args.text("scale"));
  VELK_TRY_ASSIGN(dpi, args.u32("dpi"));
  VELK_TRY_ASSIGN(format, args.text("format"));
  VELK_TRY_ASSIGN(quality, args.u32("quality"));
  s.scale = scale == "slide" ? PageStyle::Scale::Slide : PageStyle::Scale::Dpi;
  s.dpi = dpi;
  s.format = format == "png" ? PageImageFormat::Png : PageImageFormat::Jpg;
  // Quality is clamped to 1..100, so 0 becomes 1 and 250 becomes 100.
  s.quality = int(std::clamp<uint32_t>(quality, 1, 100));
  return s;
}

// Pages of the helper's shard, `style` applied, each sent as an item. The
// next page renders while the last one is encoded.
Status render_shard(const fs::path& pdf, const PageStyle& style, Shard shard, FrameWriter& out) {
  struct Encoded {
    std::string bytes;
    uint32_t width, height;
  };
  // At most one encode is in flight: the page index it belongs to and the future of its bytes.
  std::optional<std::pair<int, std::future<Result<Encoded>>>> pending;
  // Waits for the encode in flight, if any, and sends it as an item, so items leave in page order
  // within the shard.
  auto send_pending = [&]() -> Status {
    if (!pending) return {};
    auto r = pending->second.get();
    const int index = pending->first;
    // Cleared before the error check, so the final call does not wait on a failed encode again.
    pending.reset();
    if (!r) return r.error();
    out.item(uint32_t(index), r->bytes, r->width, r->height);
    return {};
  };
  auto walked = for_each_shard_page(pdf, shard, out, {}, [&](PdfiumDoc& doc, int i, int) -> Status {
    VELK_TRY_ASSIGN(page, doc.page(i));
    VELK_TRY_ASSIGN(pic, render_page(doc, page, style.scale_for(page.width())));
    // The previous page is sent only after this page has rendered, so rendering page i overlaps
    // encoding page i-1.
    VELK_TRY(send_pending());
    // The picture is moved into the task and the style is copied, so the encode does not depend on
    // the loop's locals.
    pending.emplace(i, Executor::instance().run_blocking([pic = std::move(pic), style]() -> Result<Encoded> {
      // JPEG drops the alpha byte; PNG keeps RGBA as rendered.
      auto bytes = style.format == PageImageFormat::Png ? encode_png(pic) : encode_jpeg(pic, style.quality);
      if (!bytes) return bytes.error();
      return Encoded{std::move(*bytes), pic.width, pic.height};
    }));
    return {};
  });
  // Nothing may still run once the body answers.
  auto last = send_pending();
  // The walk's error takes precedence over the last encode's, but the last encode is always
  // awaited first.
  if (!walked) return walked.error();
  return last;
}

}  // namespace

Status page_images_body(const HelperArgs& args, FrameWriter& out) {
  VELK_TRY_ASSIGN(pdf, args.path("path"));
  VELK_TRY_ASSIGN(style, style_from(args));
  return render_shard(pdf, style, args.shard(), out);
}

std::string page_image_stem(const std::string& stem, int page, int count) {
  // The digit count follows the page count, with a minimum of two: 5 pages give "stem p05" and 150
  // give "stem p007". A count of 0 is treated as 1.
  const int digits = std::max<int>(2, int(std::to_string(std::max(count, 1)).size()));
  return fmt::format("{} p{:0{}}", stem, page, digits);
}

Result<std::vector<fs::path>> render_pages_task(const fs::path& pdf, const fs::path& folder, const ProgressFn& progress,
                                                const std::function<bool()>& cancelled) {
  PageStyle style;
  style.dpi = 300;
  style.quality = 85;
  std::vector<fs::path> out;
  WorkerCallbacks cb;
  cb.cancelled = cancelled;
  cb.on_count = [&](int n) -> Status {
    // Paths are fixed up front from the count, p0001.jpg onward, and each item is written straight
    // to the path at its index, in any order.
    for (int i = 1; i <= n; ++i) out.push_back(folder / fmt::format("p{:04}.jpg", i));
    return {};
  };
  cb.on_item = [&](const WorkerItem& item) -> Status {
    // An index with no path, which includes any item that arrives before on_count, marks the
    // answer as damaged.
    if (item.index >= out.size()) return damaged_answer_error();
    return write_whole_file(out[item.index], item.bytes);
  };
  cb.on_progress = [&](int done, int n) {
    if (progress) progress(double(done) / n);
  };
  VELK_TRY(run_pdfium_worker(style.task(pdf), cb, pdfium_parallelism()));
  return out;
}

Result<std::vector<fs::path>> pages_to_images_task(const fs::path& pdf, const fs::path& out_dir, uint32_t dpi,
                                                   PageImageFormat format, const ProgressFn& progress,
                                                   std::stop_token stop) {
  const std::string stem = file_stem_text(pdf);
  const std::string ext = format == PageImageFormat::Png ? "png" : "jpg";
  PageStyle style;
  style.dpi = dpi;
  style.format = format;
  style.quality = 90;
  auto cancelled = [stop] { return stop.stop_requested(); };

  // Pages arrive from several helpers slightly out of order: each is written
  // to its hidden file at once and published when the pages before it are.
  int count = 0;
  std::map<uint32_t, TempFile> written;
  std::vector<fs::path> out;
  WorkerCallbacks cb;
  cb.cancelled = cancelled;
  cb.on_count = [&](int n) -> Status {
    count = n;
    return {};
  };
  cb.on_item = [&](const WorkerItem& item) -> Status {
    // Rejects an index past the count, one already published, or one already waiting.
    if (item.index >= uint32_t(count) || item.index < out.size() || written.count(item.index))
      return damaged_answer_error();
    const std::string name = page_image_stem(stem, int(item.index) + 1, count);
    // Each page goes to a temporary file first and gets its final name only when it is published.
    TempFile temp(out_dir, name);
    VELK_TRY(write_whole_file(temp.path(), item.bytes));
    written.emplace(item.index, std::move(temp));
    // Publishes the run of pages that follows the last published one. For example, with pages 0
    // and 1 published and page 3 waiting, an arriving page 2 publishes 2 and then 3.
    while (!written.empty() && written.begin()->first == out.size()) {
      // Stops before each publish once a stop is requested.
      if (cancelled()) return AppError::cancelled();
      auto node = written.extract(written.begin());
      const int page = int(node.key()) + 1;
      VELK_TRY_ASSIGN(path, move_to_unique_output(std::move(node.mapped()), out_dir,
                                                  page_image_stem(stem, page, count), ext));
      out.push_back(std::move(path));
      // Progress counts published pages, not received ones.
      if (progress) progress(double(out.size()) / count);
    }
    return {};
  };
  VELK_TRY(run_pdfium_worker(style.task(pdf), cb, pdfium_parallelism()));
  // Every page must have been published. A shortfall means some page never arrived.
  if (int(out.size()) != count) return damaged_answer_error();
  return out;
}

Result<std::vector<SlidePicture>> render_slides_task(const fs::path& pdf, const ProgressFn& progress,
                                                     std::stop_token stop) {
  PageStyle style;
  style.scale = PageStyle::Scale::Slide;
  style.quality = 88;
  std::vector<SlidePicture> out;
  WorkerCallbacks cb;
  cb.cancelled = [stop] { return stop.stop_requested(); };
  cb.on_count = [&](int n) -> Status {
    // One slot per page. A page that is never sent keeps an empty picture of 0 x 0.
    out.resize(size_t(n));
    return {};
  };
  cb.on_item = [&](const WorkerItem& item) -> Status {
    if (item.index >= out.size()) return damaged_answer_error();
    out[item.index] = SlidePicture{std::string(item.bytes), item.width, item.height};
    return {};
  };
  cb.on_progress = [&](int done, int n) {
    if (progress) progress(double(done) / n);
  };
  VELK_TRY(run_pdfium_worker(style.task(pdf), cb, pdfium_parallelism()));
  return out;
}

}  // namespace velk
