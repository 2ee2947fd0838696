#include "engines/pdf/page_render.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <fmt/format.h>
#include <future>
#include <optional>
#include <thread>

#include "core/executor.h"
#include "core/file_utils.h"
#include "engines/image/image_encode.h"
#include "engines/image/save_output_file.h"
#include "engines/pdf/pdfium_document.h"

namespace velk {
namespace fs = std::filesystem;

namespace {

// Opens the PDF and renders its pages in order, handing each picture to
// `take`; asks `cancelled` before every page.
Status for_each_page_picture(const fs::path& pdf, const std::function<double(float width_pt)>& scale_for,
                             const std::function<bool()>& cancelled, const ProgressFn& progress,
                             const std::function<Status(int page, int count, Picture&&)>& take) {
  VELK_TRY_ASSIGN(doc, PdfiumDoc::open(pdf));
  const int n = doc.page_count();
  for (int i = 0; i < n; ++i) {
    if (cancelled && cancelled()) return AppError::cancelled();
    Picture pic;
    {
      VELK_TRY_ASSIGN(page, doc.page(i));
      VELK_TRY_ASSIGN(rendered, render_page(doc, page, scale_for(page.width())));
      pic = std::move(rendered);
    }
    VELK_TRY(take(i + 1, n, std::move(pic)));
    if (progress) progress(double(i + 1) / n);
  }
  return {};
}

Status write_file(const fs::path& path, std::string_view bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return AppError::io(errno);
  // Written in 8 KiB pieces.
  size_t off = 0;
  while (off < bytes.size()) {
    const size_t piece = std::min<size_t>(8192, bytes.size() - off);
    ssize_t w = ::write(fd, bytes.data() + off, piece);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      const int err = w < 0 ? errno : EIO;
      ::close(fd);
      return AppError::io(err);
    }
    off += size_t(w);
  }
  if (::close(fd) != 0) return AppError::io(errno);
  return {};
}

}  // namespace

std::string page_image_stem(const std::string& stem, int page, int count) {
  const int digits = std::max<int>(2, int(std::to_string(std::max(count, 1)).size()));
  return fmt::format("{} p{:0{}}", stem, page, digits);
}

Result<std::vector<fs::path>> render_pages_task(const fs::path& pdf, const fs::path& folder, const ProgressFn& progress,
                                                const std::function<bool()>& cancelled) {
  std::vector<fs::path> out;
  VELK_TRY(for_each_page_picture(
      pdf, [](float) { return 300.0 / 72.0; }, cancelled, progress,
      [&](int page, int, Picture&& pic) -> Status {
        VELK_TRY_ASSIGN(jpeg, encode_jpeg(pic, 85));  // the encoder ignores the alpha byte
        fs::path path = folder / fmt::format("p{:04}.jpg", page);
        VELK_TRY(write_file(path, jpeg));
        out.push_back(std::move(path));
        return {};
      }));
  return out;
}

Result<std::vector<fs::path>> pages_to_images_task(const fs::path& pdf, const fs::path& out_dir, uint32_t dpi,
                                                   PageImageFormat format, const ProgressFn& progress,
                                                   std::stop_token stop) {
  const std::string stem = file_stem_text(pdf);
  const double scale = double(dpi) / 72.0;
  auto cancelled = [stop] { return stop.stop_requested(); };
  const std::string ext = format == PageImageFormat::Png ? "png" : "jpg";

  // Pages are rendered one after another under the PDFium lock; encoding (the
  // slow part for PNG) and publishing run beside it on the blocking pool, a
  // few pages at a time, and are collected in page order.
  const size_t max_inflight = std::clamp<size_t>(2 * std::thread::hardware_concurrency(), 2, 16);
  constexpr size_t kMaxInflightBytes = size_t(512) << 20;
  struct Pending {
    std::future<Result<fs::path>> result;
    size_t bytes;
  };
  std::deque<Pending> inflight;
  size_t inflight_bytes = 0;
  std::vector<fs::path> out;
  std::optional<AppError> failure;
  int count = 0;
  auto collect_one = [&] {
    Pending p = std::move(inflight.front());
    inflight.pop_front();
    inflight_bytes -= p.bytes;
    auto r = p.result.get();
    if (failure) return;  // the first failure in page order wins
    if (!r) {
      failure = r.error();
      return;
    }
    out.push_back(std::move(*r));
    if (progress) progress(double(out.size()) / count);
  };

  auto rendered = for_each_page_picture(
      pdf, [scale](float) { return scale; }, cancelled, {},
      [&](int page, int n, Picture&& pic) -> Status {
        count = n;
        const size_t bytes = pic.pixels.size();
        while (!inflight.empty() &&
               (inflight.size() >= max_inflight || inflight_bytes + bytes > kMaxInflightBytes ||
                inflight.front().result.wait_for(std::chrono::seconds(0)) == std::future_status::ready))
          collect_one();
        if (failure) return *failure;
        auto encode_and_save = [pic = std::move(pic), format, out_dir, name = page_image_stem(stem, page, n), ext,
                                cancelled]() -> Result<fs::path> {
          auto encoded = format == PageImageFormat::Png ? encode_png(pic) : encode_jpeg(pic, 90);
          if (!encoded) return encoded.error();
          return save_output_file(out_dir, name, ext, *encoded, cancelled);
        };
        inflight.push_back(Pending{Executor::instance().run_blocking(std::move(encode_and_save)), bytes});
        inflight_bytes += bytes;
        return {};
      });
  // Nothing of this task may still run once it answers.
  while (!inflight.empty()) collect_one();
  if (!rendered) return rendered.error();
  if (failure) return *failure;
  return out;
}

Result<std::vector<SlidePicture>> render_slides_task(const fs::path& pdf, const ProgressFn& progress,
                                                     std::stop_token stop) {
  std::vector<SlidePicture> out;
  VELK_TRY(for_each_page_picture(
      pdf, [](float w) { return std::min(2000.0 / std::max<double>(w, 1.0), 150.0 / 72.0); },
      [stop] { return stop.stop_requested(); }, progress,
      [&](int, int, Picture&& pic) -> Status {
        VELK_TRY_ASSIGN(jpeg, encode_jpeg(pic, 88));
        out.push_back(SlidePicture{std::move(jpeg), pic.width, pic.height});
        return {};
      }));
  return out;
}

}  // namespace velk
