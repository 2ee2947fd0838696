#include "engines/pdf/pdfium_operations.h"

#include <memory>

#include "core/work_dir.h"
#include "engines/pdf/image_downsample.h"
#include "engines/pdf/page_crop.h"
#include "engines/pdf/page_render.h"
#include "engines/pdf/pdf_operations.h"
#include "engines/pdf/qpdf_runner.h"

namespace velk {
namespace fs = std::filesystem;

Result<JobOutputs> run_to_images(const PdfRun& run, const pdfop::ToImages& op) {
  return relay_progress<JobOutputs>(
      [input = run.first(), dir = run.output_dir, op, stop = run.stop](const ProgressFn& sender) {
        return pages_to_images_task(input, dir, op.dpi, op.format, sender, stop);
      },
      run.progress, 1.0, run.stop);
}

Result<JobOutputs> run_crop(const PdfRun& run, const pdfop::Crop& op) {
  const std::string name = run.stem + " (cropped)";
  // Shared with the blocking step: after a cancel the guard removes the file
  // only once PDFium has finished writing it.
  auto temp = std::make_shared<TempFile>(temp_output_path(run.output_dir, name));
  VELK_TRY(run_guarded_blocking(
      [temp, input = run.first(), margins = op.margins, stop = run.stop] {
        return crop_pages_task(input, temp->path(), margins, [stop] { return stop.stop_requested(); });
      },
      run.stop));
  VELK_TRY_ASSIGN(out, move_to_unique_output(std::move(*temp), run.output_dir, name, "pdf"));
  return JobOutputs{out};
}

Result<JobOutputs> run_compress_with_dpi(const PdfRun& run, const pdfop::Compress& op) {
  VELK_TRY_ASSIGN(work_dir, make_work_dir());
  auto work = std::make_shared<WorkDir>(std::move(work_dir));
  const fs::path small = work->path() / "small.pdf";
  // The pictures are stored at the quality the compression gives them, which
  // then leaves them as they are.
  auto kept = std::make_shared<std::set<uint64_t>>();
  VELK_TRY(run_guarded_blocking(
      [work, kept, input = run.first(), small, dpi = *op.dpi, quality = jpeg_quality(op.level),
       stop = run.stop]() -> Status {
        VELK_TRY_ASSIGN(digests, downsample_images_task(input, small, dpi, quality,
                                                        [stop] { return stop.stop_requested(); }));
        *kept = std::move(digests);
        return {};
      },
      run.stop));
  if (run.progress) run.progress(0.6);
  VELK_TRY_ASSIGN(out, compress_to_output(small, op.level, run, *kept));
  return JobOutputs{out};
}

}  // namespace velk
