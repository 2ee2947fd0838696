#include "engines/pdf/page/page_render.h"

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <fmt/format.h>
#include <future>
#include <map>
#include <optional>

#include "core/executor.h"
#include "core/file_utils.h"
#include "core/published_outputs.h"
#include "core/temp_file.h"
#include "engines/pdf/helper/pdfium_document.h"
#include "engines/pdf/helper/pdfium_helper_tasks.h"
#include "engines/pdf/helper/pdfium_worker.h"
#include "engines/picture/image_encode.h"
#include "sandbox/confinement.h"

namespace velk {
namespace fs = std::filesystem;

namespace {

// How the helper renders and encodes each page.
struct PageStyle {
  // Scan: the page's own picture resolution (scan_dpi).
  enum class Scale { Dpi, Slide, Scan } scale = Scale::Dpi;
  enum class Encoding { Png, Jpeg, Pnm } encoding = Encoding::Jpeg;
  uint32_t dpi = 72;
  int quality = 90;

  // Pixels per point, and the resolution that is.
  double scale_for(const PdfiumDoc& doc, const PdfiumPage& page, uint32_t& page_dpi) const {
    page_dpi = dpi;
    if (scale == Scale::Slide) return std::min(2000.0 / std::max<double>(page.width(), 1.0), 150.0 / 72.0);
    if (scale == Scale::Scan) page_dpi = scan_dpi(doc, page);
    return double(page_dpi) / 72.0;
  }
  WorkerTask task(const fs::path& pdf) const {
    return {.name = "page_images",
            .args = {{"path", pdf.string()},
                     {"scale", scale == Scale::Slide ? "slide" : scale == Scale::Scan ? "scan" : "dpi"},
                     {"dpi", std::to_string(dpi)},
                     {"format", encoding == Encoding::Png ? "png" : encoding == Encoding::Pnm ? "pnm" : "jpg"},
                     {"quality", std::to_string(quality)}},
            .start_all = true};
  }
};

Result<PageStyle> style_from(const HelperArgs& args) {
  PageStyle s;
  VELK_TRY_ASSIGN(scale, args.text("scale"));
  VELK_TRY_ASSIGN(dpi, args.u32("dpi"));
  VELK_TRY_ASSIGN(format, args.text("format"));
  VELK_TRY_ASSIGN(quality, args.u32("quality"));
  s.scale = scale == "slide" ? PageStyle::Scale::Slide : scale == "scan" ? PageStyle::Scale::Scan : PageStyle::Scale::Dpi;
  s.dpi = dpi;
  s.encoding = format == "png"   ? PageStyle::Encoding::Png
               : format == "pnm" ? PageStyle::Encoding::Pnm
                                 : PageStyle::Encoding::Jpeg;
  s.quality = int(std::clamp<uint32_t>(quality, 1, 100));
  return s;
}

// R, G, B, A as rendered to R, G, B in place: pages are drawn on opaque
// white, so the alpha byte only adds work to every encoder.
void drop_alpha(Picture& pic) {
  if (pic.channels != 4) return;
  const size_t n = size_t(pic.width) * pic.height;
  uint8_t* p = pic.pixels.data();
  for (size_t i = 0; i < n; ++i) {
    p[i * 3] = p[i * 4];
    p[i * 3 + 1] = p[i * 4 + 1];
    p[i * 3 + 2] = p[i * 4 + 2];
  }
  pic.channels = 3;
  pic.pixels.resize(n * 3);
}

// A binary PGM when every pixel is grey, else a PPM, with its resolution in
// the header's comment ("# 300 dpi"), which readers skip.
Result<std::string> encode_pnm(const Picture& rgba, uint32_t dpi) {
  if (rgba.width == 0 || rgba.height == 0) return AppError::message("PNM encoding failed: the page has no pixels");
  const size_t n = size_t(rgba.width) * rgba.height;
  const uint8_t* p = rgba.pixels.data();
  bool grey = true;
  for (size_t i = 0; i < n && grey; ++i) grey = p[i * 4] == p[i * 4 + 1] && p[i * 4] == p[i * 4 + 2];
  std::string out = fmt::format("{}\n# {} dpi\n{} {}\n255\n", grey ? "P5" : "P6", dpi, rgba.width, rgba.height);
  const size_t head = out.size();
  out.resize(head + n * (grey ? 1 : 3));
  auto* d = reinterpret_cast<uint8_t*>(out.data() + head);
  for (size_t i = 0; i < n; ++i) {
    if (grey) {
      d[i] = p[i * 4];
    } else {
      d[i * 3] = p[i * 4];
      d[i * 3 + 1] = p[i * 4 + 1];
      d[i * 3 + 2] = p[i * 4 + 2];
    }
  }
  return out;
}

// The resolution in the header encode_pnm writes; 0 when there is none.
uint32_t pnm_dpi(std::string_view pnm) {
  if (pnm.size() < 6 || (pnm.substr(0, 5) != "P5\n# " && pnm.substr(0, 5) != "P6\n# ")) return 0;
  uint32_t dpi = 0;
  for (size_t i = 5; i < pnm.size() && i < 10 && pnm[i] >= '0' && pnm[i] <= '9'; ++i) dpi = dpi * 10 + uint32_t(pnm[i] - '0');
  return dpi;
}

Result<std::string> encode_page(Picture pic, const PageStyle& style, uint32_t dpi) {
  switch (style.encoding) {
    case PageStyle::Encoding::Pnm: return encode_pnm(pic, dpi);
    case PageStyle::Encoding::Png: {
      PngSettings png;
      png.up_filter = true;
      drop_alpha(pic);
      return encode_png(pic, png);
    }
    case PageStyle::Encoding::Jpeg: break;
  }
  return encode_jpeg(pic, style.quality);  // reads R, G, B and skips the fourth byte
}

// Pages of the helper's shard, `style` applied, each sent as an item. The
// next page renders while the last one is encoded.
Status render_shard(const fs::path& pdf, const PageStyle& style, Shard shard, FrameWriter& out) {
  struct Encoded {
    std::string bytes;
    uint32_t width, height;
  };
  std::optional<std::pair<int, std::future<Result<Encoded>>>> pending;
  auto send_pending = [&]() -> Status {
    if (!pending) return {};
    auto r = pending->second.get();
    const int index = pending->first;
    pending.reset();
    if (!r) return r.error();
    out.item(uint32_t(index), r->bytes, r->width, r->height);
    return {};
  };
  auto walked = for_each_shard_page(pdf, shard, out, {}, [&](PdfiumDoc& doc, int i, int) -> Status {
    VELK_TRY_ASSIGN(page, doc.page(i));
    uint32_t dpi = 0;
    VELK_TRY_ASSIGN(pic, render_page(doc, page, style.scale_for(doc, page, dpi)));
    VELK_TRY(send_pending());
    pending.emplace(i, Executor::instance().run_blocking([pic = std::move(pic), style, dpi]() mutable -> Result<Encoded> {
      const uint32_t w = pic.width, h = pic.height;
      VELK_TRY_ASSIGN(bytes, encode_page(std::move(pic), style, dpi));
      return Encoded{std::move(bytes), w, h};
    }));
    return {};
  });
  // Nothing may still run once the body answers.
  auto last = send_pending();
  if (!walked) return walked.error();
  return last;
}

}  // namespace

Status page_images_body(const HelperArgs& args, FrameWriter& out) {
  VELK_TRY_ASSIGN(pdf, args.path("path"));
  VELK_TRY_ASSIGN(style, style_from(args));
  return render_shard(pdf, style, args.shard(), out);
}

std::string page_image_suffix(int page, int count) {
  const int digits = std::max<int>(2, int(std::to_string(std::max(count, 1)).size()));
  return fmt::format(" p{:0{}}", page, digits);
}

uint32_t scan_dpi(const PdfiumDoc& doc, const PdfiumPage& page) {
  constexpr uint32_t kDefault = 300;
  const auto& api = doc.api();
  pdfium::PageObject picture = nullptr;
  for (int i = 0, n = api.FPDFPage_CountObjects(page.handle()); i < n; ++i) {
    pdfium::PageObject obj = api.FPDFPage_GetObject(page.handle(), i);
    if (!obj || api.FPDFPageObj_GetType(obj) != pdfium::kPageObjImage) continue;
    if (picture) return kDefault;  // several pictures: not one scan
    picture = obj;
  }
  pdfium::QuadPointsF q{};
  if (!picture || !api.FPDFPageObj_GetRotatedBounds(picture, &q)) return kDefault;
  // A scan covers (nearly) the whole page; a photo in a text page does not.
  const double area = 0.5 * std::abs(double(q.x1) * q.y2 - double(q.x2) * q.y1 + double(q.x2) * q.y3 -
                                     double(q.x3) * q.y2 + double(q.x3) * q.y4 - double(q.x4) * q.y3 +
                                     double(q.x4) * q.y1 - double(q.x1) * q.y4);
  const double page_area = double(page.width()) * double(page.height());
  if (!(page_area > 0) || area < 0.9 * page_area) return kDefault;
  pdfium::ImageMetadata meta{};
  if (!api.FPDFImageObj_GetImageMetadata(picture, page.handle(), &meta)) return kDefault;
  const double dpi = std::max(meta.horizontal_dpi, meta.vertical_dpi);
  if (!(dpi > 0)) return kDefault;
  const auto chosen = uint32_t(std::lround(std::clamp(dpi, 150.0, 600.0)));
  // A large page gets no more pixels than a Legal page at 600 dpi (about 48
  // million), or than it would at 300 dpi.
  const double fit = 72.0 * std::sqrt(48e6 / page_area);
  if (chosen > fit) return std::max(std::min(chosen, kDefault), uint32_t(fit));
  return chosen;
}

// A page as encode_pnm wrote it, as a PNG: Tesseract's picture library
// copies a PNM through a file in /tmp on its way into the PDF, which an
// engine may not write where it has no /tmp of its own; a PNG it takes as it is.
Result<std::string> pnm_as_png(std::string_view pnm) {
  size_t at = 0;
  for (int line = 0; line < 4; ++line, ++at)
    if ((at = pnm.find('\n', at)) == std::string_view::npos) return damaged_answer_error();
  Picture pic;
  pic.channels = pnm[1] == '5' ? 1 : 3;
  const std::string size(pnm.substr(pnm.find('\n', pnm.find('\n') + 1) + 1));
  if (std::sscanf(size.c_str(), "%u %u", &pic.width, &pic.height) != 2 ||
      pnm.size() - at != size_t(pic.width) * pic.height * pic.channels)
    return damaged_answer_error();
  pic.pixels.assign(pnm.begin() + std::ptrdiff_t(at), pnm.end());
  return encode_png(pic);
}

Status render_pages_task(const fs::path& pdf, const fs::path& folder, int helpers, const ScanPageCallbacks& scan,
                         const SharedEngineMemory* shared) {
  PageStyle style;
  style.scale = PageStyle::Scale::Scan;
  style.encoding = PageStyle::Encoding::Pnm;
  const bool own_tmp = confinement_support().network_namespace;
  int count = 0;
  WorkerCallbacks cb;
  cb.cancelled = scan.cancelled;
  cb.on_progress = scan.on_progress;
  cb.on_count = [&](int n) -> Status {
    count = n;
    return scan.on_count ? scan.on_count(n) : Status{};
  };
  cb.on_item = [&](const WorkerItem& item) -> Status {
    const uint32_t dpi = pnm_dpi(item.bytes);
    if (item.index >= uint32_t(count) || dpi == 0) return damaged_answer_error();
    if (!own_tmp) {
      ScanPage page{folder / fmt::format("p{:04}.png", item.index + 1), dpi};
      VELK_TRY_ASSIGN(png, pnm_as_png(item.bytes));
      VELK_TRY(write_whole_file(page.picture, png));
      return scan.on_page ? scan.on_page(item.index, std::move(page)) : Status{};
    }
    ScanPage page{folder / fmt::format("p{:04}.{}", item.index + 1, item.bytes[1] == '5' ? "pgm" : "ppm"), dpi};
    VELK_TRY(write_whole_file(page.picture, item.bytes));
    return scan.on_page ? scan.on_page(item.index, std::move(page)) : Status{};
  };
  WorkerTask task = style.task(pdf);
  task.shared_memory = shared;
  VELK_TRY(run_pdfium_worker(task, cb, std::max(1, helpers)));
  return {};
}

Result<std::vector<fs::path>> pages_to_images_task(const fs::path& pdf, const fs::path& out_dir, uint32_t dpi,
                                                   PageImageFormat format, const ProgressFn& progress,
                                                   std::stop_token stop) {
  const std::string stem = file_stem_text(pdf);
  const std::string ext = format == PageImageFormat::Png ? "png" : "jpg";
  PageStyle style;
  style.dpi = dpi;
  style.encoding = format == PageImageFormat::Png ? PageStyle::Encoding::Png : PageStyle::Encoding::Jpeg;
  style.quality = 90;
  auto cancelled = [stop] { return stop.stop_requested(); };

  // Pages arrive from several helpers slightly out of order: each is written
  // to its hidden file at once and published when the pages before it are.
  int count = 0;
  std::map<uint32_t, TempFile> written;
  PublishedOutputs out(cancelled);  // taken back when a later page fails
  WorkerCallbacks cb;
  cb.cancelled = cancelled;
  cb.on_count = [&](int n) -> Status {
    count = n;
    return {};
  };
  cb.on_item = [&](const WorkerItem& item) -> Status {
    if (item.index >= uint32_t(count) || item.index < out.size() || written.count(item.index))
      return damaged_answer_error();
    const OutputStem name{stem, page_image_suffix(int(item.index) + 1, count)};
    TempFile temp(out_dir, name);
    VELK_TRY(write_whole_file(temp.path(), item.bytes));
    written.emplace(item.index, std::move(temp));
    while (!written.empty() && written.begin()->first == out.size()) {
      if (cancelled()) return AppError::cancelled();
      auto node = written.extract(written.begin());
      const int page = int(node.key()) + 1;
      VELK_TRY(out.publish(std::move(node.mapped()), out_dir, OutputStem{stem, page_image_suffix(page, count)}, ext));
      if (progress) progress(double(out.size()) / count);
    }
    return {};
  };
  VELK_TRY(run_pdfium_worker(style.task(pdf), cb, pdfium_parallelism()));
  if (int(out.size()) != count) return damaged_answer_error();
  return std::move(out).keep();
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
