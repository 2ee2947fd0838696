#include "engines/pdf/pdfium_operations.h"

#include <fmt/format.h>
#include <functional>
#include <memory>

#include "core/file_utils.h"
#include "core/work_dir.h"
#include "engines/pdf/page/compare_report.h"
#include "engines/pdf/edit/page_fill.h"
#include "engines/pdf/edit/page_redact.h"
#include "engines/pdf/edit/page_stamp.h"
#include "engines/pdf/page/page_text.h"
#include "engines/pdf/edit/image_downsample.h"
#include "engines/pdf/edit/page_crop.h"
#include "engines/pdf/page/page_render.h"
#include "engines/pdf/pdf_operations.h"
#include "engines/pdf/qpdf/qpdf_runner.h"

namespace velk {
namespace fs = std::filesystem;

Result<JobOutputs> run_to_images(const PdfRun& run, const pdfop::ToImages& op) {
  return relay_progress<JobOutputs>(
      [input = run.first(), dir = run.output_dir, op, stop = run.stop](const ProgressFn& sender) {
        return pages_to_images_task(input, dir, op.dpi, op.format, sender, stop);
      },
      run.progress, 1.0, run.stop);
}

namespace {
// Runs `task` (input, temporary output, cancel check) on the blocking pool
// and publishes its PDF as "<name>.pdf".
using PdfTask = std::function<Status(const fs::path& input, const fs::path& output,
                                     const std::function<bool()>& cancelled)>;
Result<JobOutputs> publish_pdf_from(const PdfRun& run, const OutputStem& name, PdfTask task) {
  // Shared with the blocking step: after a cancel the guard removes the file
  // only once PDFium has finished writing it.
  auto temp = std::make_shared<TempFile>(temp_output_path(run.output_dir, name));
  VELK_TRY(run_guarded_blocking(
      [temp, input = run.first(), task = std::move(task), stop = run.stop] {
        return task(input, temp->path(), [stop] { return stop.stop_requested(); });
      },
      run.stop));
  VELK_TRY_ASSIGN(out, move_to_unique_output(std::move(*temp), run.output_dir, name, "pdf"));
  return JobOutputs{out};
}
}  // namespace

Result<JobOutputs> run_crop(const PdfRun& run, const pdfop::Crop& op) {
  return publish_pdf_from(run, OutputStem{run.stem, " (cropped)"},
                          [margins = op.margins](const fs::path& in, const fs::path& out, const auto& cancelled) {
                            return crop_pages_task(in, out, margins, cancelled);
                          });
}

Result<JobOutputs> run_redact(const PdfRun& run, const pdfop::Redact& op) {
  // The blocking step may outlive this call after a cancel: it keeps its
  // notes in its own holder, read once it has ended well.
  auto notes = std::make_shared<std::vector<std::string>>();
  VELK_TRY_ASSIGN(out, publish_pdf_from(run, OutputStem{run.stem, " (redacted)"},
                                        [notes, terms = op.terms](const fs::path& in, const fs::path& out,
                                                                  const auto& cancelled) -> Status {
                                          VELK_TRY_ASSIGN(done, redact_pages_task(in, out, terms, cancelled));
                                          *notes = std::move(done.notes);
                                          return {};
                                        }));
  for (auto& n : *notes) run.tell(std::move(n));
  return out;
}

Result<JobOutputs> run_stamp(const PdfRun& run, const pdfop::Stamp& op) {
  return publish_pdf_from(run, OutputStem{run.stem, fmt::format(" ({})", stamp_output_word(op.spec))},
                          [spec = op.spec](const fs::path& in, const fs::path& out, const auto& cancelled) {
                            return stamp_pages_task(in, out, spec, cancelled);
                          });
}

Result<JobOutputs> run_fill(const PdfRun& run, const pdfop::Fill& op) {
  return publish_pdf_from(run, OutputStem{run.stem, " (filled)"},
                          [spec = op.spec](const fs::path& in, const fs::path& out, const auto& cancelled) {
                            return fill_pages_task(in, out, spec, cancelled);
                          });
}

Result<JobOutputs> run_compare(const PdfRun& run) {
  if (run.inputs.size() != 2) return AppError::invalid_options("choose exactly two PDFs to compare");
  using Texts = std::pair<std::vector<std::string>, std::vector<std::string>>;
  VELK_TRY_ASSIGN(texts, relay_progress<Texts>(
                             [a = run.inputs[0], b = run.inputs[1], stop = run.stop](const ProgressFn&) -> Result<Texts> {
                               // Either file may be the one that cannot be read: it is named.
                               auto first = page_texts(a, stop);
                               if (!first) return naming_input(a, first.error());
                               auto second = page_texts(b, stop);
                               if (!second) return naming_input(b, second.error());
                               return Texts{std::move(*first), std::move(*second)};
                             },
                             {}, 1.0, run.stop));
  const std::string a = file_stem_text(run.inputs[0]), b = file_stem_text(run.inputs[1]);
  const std::string report = build_compare_report(a, b, texts.first, texts.second);
  const OutputStem name{fmt::format("{} vs {}", a, b), " (comparison)"};
  TempFile temp = temp_output_path(run.output_dir, name);
  VELK_TRY(write_whole_file(temp.path(), report));
  VELK_TRY_ASSIGN(out, move_to_unique_output(std::move(temp), run.output_dir, name, "html"));
  return JobOutputs{out};
}

Result<JobOutputs> run_compress_with_dpi(const PdfRun& run, const pdfop::Compress& op) {
  // Every step runs in helpers that a cancel kills, so the job waits for
  // them here and answers only once nothing of it writes any more.
  VELK_TRY_ASSIGN(work, make_work_dir());
  const fs::path small = work / "small.pdf";
  // The pictures are stored at the quality the compression gives them, which
  // then leaves them as they are.
  VELK_TRY_ASSIGN(kept, downsample_images_task(run.first(), small, *op.dpi, jpeg_quality(op.level), run.cancelled()));
  if (run.progress) run.progress(0.6);
  VELK_TRY_ASSIGN(out, compress_to_output(small, op.level, run, kept));
  return JobOutputs{out};
}

}  // namespace velk
