// "fromImages": one PDF of all the pictures, a JPEG page each.
#include <algorithm>

#include "core/save_output_file.h"
#include "engines/pdf/pdf_operations.h"
#include "engines/picture/images_to_pdf.h"
#include "engines/picture/picture_input.h"

namespace velk {
namespace fs = std::filesystem;

Result<fs::path> join_pictures(const std::vector<fs::path>& pictures, const fs::path& output_dir,
                               const std::string& stem, int quality, const std::function<void(float)>& progress,
                               const std::function<bool()>& cancelled) {
  constexpr RgbColor kWhite{255, 255, 255};
  const float divisor = float(std::max<size_t>(pictures.size(), 1));
  std::vector<JpegPage> pages;
  const auto page_of = [&](const fs::path& picture) -> Result<JpegPage> {
    VELK_TRY_ASSIGN(bytes, read_picture_input(picture));
    VELK_TRY_ASSIGN(decoded, decode_picture_input(bytes, picture, true));
    std::string().swap(bytes);  // one picture's bytes at a time
    return jpeg_page(decoded.picture, quality, kWhite, decoded.density);
  };
  for (size_t k = 0; k < pictures.size(); ++k) {
    if (cancelled()) return AppError::cancelled();
    auto page = page_of(pictures[k]);
    // Among several pictures, the one that failed is named.
    if (!page) return pictures.size() > 1 ? naming_input(pictures[k], page.error()) : page.error();
    pages.push_back(std::move(*page));
    progress(0.95f * float(k + 1) / divisor);
  }
  const std::string pdf = images_to_pdf(pages);
  pages.clear();
  VELK_TRY_ASSIGN(path, save_output_file(output_dir, stem, "pdf", pdf, cancelled));
  progress(1.0f);
  return path;
}

Result<JobOutputs> run_from_images(const PdfRun& run) {
  return relay_progress<JobOutputs>(
      [inputs = run.inputs, dir = run.output_dir, stem = run.stem,
       stop = run.stop](const ProgressFn& sender) -> Result<JobOutputs> {
        VELK_TRY_ASSIGN(pdf, join_pictures(
                                 inputs, dir, stem, 90, [&sender](float f) { sender(f); },
                                 [stop] { return stop.stop_requested(); }));
        return JobOutputs{std::move(pdf)};
      },
      run.progress, 1.0, run.stop);
}

}  // namespace velk
