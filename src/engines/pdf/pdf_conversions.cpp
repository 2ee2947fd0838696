/*
 * Runs PDF conversion jobs to spreadsheets, slides, PDF/A and office documents. Each job takes a
 * PdfRun that carries the input, output folder, stem, progress callback and stop token. Each does
 * its heavy step through relay_progress or a direct task call, writes to a temporary output, then
 * moves it to a unique final name in the output folder and returns that path as JobOutputs.
 */
#include "engines/pdf/pdf_conversions.h"

#include <algorithm>
#include <memory>

#include "core/file_utils.h"
#include "core/work_dir.h"
#include "engines/office/libreoffice.h"
#include "engines/office/sheet_writers.h"
#include "engines/pdf/page/page_render.h"
#include "engines/pdf/page/pdf_tables.h"
#include "engines/pdf/pdf_to_office.h"
#include "engines/pdf/convert/pptx_writer.h"

namespace velk {
namespace fs = std::filesystem;

Result<JobOutputs> run_to_sheet(const PdfRun& run, const pdfop::ToSheet& op) {
  // Progress jumps to 0.6 once the tables are extracted, before writing begins.
  return pdf_tables_to_file(run, op.format, 0.6);
}

Result<JobOutputs> pdf_tables_to_file(const PdfRun& run, DocFormat format, double extracted) {
  // Extraction is given no progress callback, but the stop token still reaches it.
  VELK_TRY_ASSIGN(sheets, relay_progress<std::vector<Sheet>>(
                              [input = run.first(), stop = run.stop](const ProgressFn&) { return extract_pdf_tables(input, stop); }, {}, 1.0,
                              run.stop));
  // A PDF of white space alone has sheets without rows: nothing to write.
  if (std::all_of(sheets.begin(), sheets.end(), [](const Sheet& s) { return s.rows.empty(); }))
    return no_table_text_error();
  if (run.progress) run.progress(extracted);
  // The sheets are held through a shared pointer, so copying the writing closure does not copy
  // them.
  auto shared = std::make_shared<std::vector<Sheet>>(std::move(sheets));
  return relay_progress<JobOutputs>(
      [shared, dir = run.output_dir, stem = run.stem, format](const ProgressFn&) {
        return write_tables_task(*shared, dir, stem, format);
      },
      {}, 1.0, run.stop);
}

Result<JobOutputs> run_to_slides(const PdfRun& run) {
  VELK_TRY_ASSIGN(pictures, relay_progress<std::vector<SlidePicture>>(
                                [input = run.first(), stop = run.stop](const ProgressFn& sender) {
                                  return render_slides_task(input, sender, stop);
                                },
                                run.progress, 0.9, run.stop));
  // An empty page list is an error rather than an empty presentation.
  if (pictures.empty()) return AppError::message("the PDF has no pages");
  TempFile temp = temp_output_path(run.output_dir, run.stem);
  VELK_TRY(write_pptx(pictures, temp.path()));
  VELK_TRY_ASSIGN(out, move_to_unique_output(std::move(temp), run.output_dir, run.stem, "pptx"));
  return JobOutputs{out};
}

Result<JobOutputs> run_to_pdfa(const PdfRun& run, const CharCoverage& covers) {
  VELK_TRY_ASSIGN(work_dir, make_work_dir());
  // Shared with the rendering step, which may still write into it after a cancel.
  auto work = std::make_shared<WorkDir>(std::move(work_dir));
  VELK_TRY_ASSIGN(pages, relay_progress<std::vector<PdfaPage>>(
                             [work, input = run.first(), stop = run.stop, covers](const ProgressFn& sender) {
                               return pdfa_pages_task(input, work->path(), [stop] { return stop.stop_requested(); },
                                                      sender, covers);
                             },
                             run.progress, 0.6, run.stop));
  // typst would make one blank page of an empty body.
  if (pages.empty()) return AppError::message("the PDF has no pages");
  // The output name is the input stem with " (PDF-A)" appended, before a unique name is chosen.
  const OutputStem name{run.stem, " (PDF-A)"};
  TempFile temp = temp_output_path(run.output_dir, name);
  VELK_TRY(pdfa_compile(
      pages, run.first(), work->path(), temp.path(),
      [&run](double f) {
        if (run.progress) run.progress(0.6 + 0.4 * f);
      },
      run.stop));
  VELK_TRY_ASSIGN(out, move_to_unique_output(std::move(temp), run.output_dir, name, "pdf"));
  return JobOutputs{out};
}

Result<JobOutputs> run_to_office(const PdfRun& run, const pdfop::ToOffice& op) {
  std::optional<fs::path> soffice;
  // LibreOffice is looked up only for formats that need it; otherwise soffice stays empty.
  if (office_target_needs_libreoffice(op.format)) {
    VELK_TRY_ASSIGN(found, needs_libreoffice_error(find_chosen_soffice(op.libreoffice_path)));
    soffice = std::move(found);
  }
  TempFile temp = temp_output_path(run.output_dir, run.stem);
  // Progress is set to 0.1 once, before the conversion, and is not updated again here.
  if (run.progress) run.progress(0.1);
  VELK_TRY(pdf_to_office(soffice, run.first(), temp.path(), op.format, run.stop));
  // The file extension is the format's name.
  VELK_TRY_ASSIGN(out, move_to_unique_output(std::move(temp), run.output_dir, run.stem,
                                             std::string(doc_format_name(op.format))));
  return JobOutputs{out};
}

}  // namespace velk
