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
  // Every page of a picture file of several (a TIFF's pages, an
  // animation's frames) becomes a page of its own.
  const auto add_pages = [&](const fs::path& picture) -> Status {
    VELK_TRY_ASSIGN(bytes, read_picture_input(picture));
    return decode_picture_input_pages(bytes, picture, true, [&](DecodedPicture decoded) -> Status {
      if (cancelled()) return AppError::cancelled();
      VELK_TRY_ASSIGN(page, jpeg_page(decoded.picture, quality, kWhite, decoded.density));
      pages.push_back(std::move(page));
      return {};
    });
  };
  for (size_t k = 0; k < pictures.size(); ++k) {
    if (cancelled()) return AppError::cancelled();
    const Status added = add_pages(pictures[k]);
    // Among several pictures, the one that failed is named.
    if (!added.ok()) return pictures.size() > 1 ? naming_input(pictures[k], added.error()) : added.error();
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
