#include "engines/pdf/page_render.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fmt/format.h>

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
  std::vector<fs::path> out;
  VELK_TRY(for_each_page_picture(
      pdf, [scale](float) { return scale; }, cancelled, progress,
      [&](int page, int count, Picture&& pic) -> Status {
        std::string bytes;
        if (format == PageImageFormat::Png) {
          VELK_TRY_ASSIGN(png, encode_png(pic));
          bytes = std::move(png);
        } else {
          VELK_TRY_ASSIGN(jpeg, encode_jpeg(pic, 90));
          bytes = std::move(jpeg);
        }
        VELK_TRY_ASSIGN(path, save_output_file(out_dir, page_image_stem(stem, page, count),
                                               format == PageImageFormat::Png ? "png" : "jpg", bytes, cancelled));
        out.push_back(std::move(path));
        return {};
      }));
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
