/*
 * Runs one "pdf" job from start to end. run_pdf_operation stamps the inputs and builds a PdfRun
 * whose note sink fills a local list. dispatch picks the operation's steps from the options
 * variant, and the outputs are kept only if every input is still as stamped. After success the
 * buffered notes and a final progress of 1 follow. run_pdf_batch gathers one-input office
 * conversions into one shared LibreOffice call and finishes each job from its callback; other jobs
 * fall back to run_pdf_job.
 */
#include "engines/pdf/pdf_driver.h"
#include "engines/office/libreoffice.h"
#include "engines/pdf/pdf_to_office.h"

#include <fmt/format.h>
#include <memory>

#include "core/file_utils.h"
#include "core/published_outputs.h"
#include "engines/pdf/ai_operations.h"
#include "engines/pdf/pdf_conversions.h"
#include "engines/pdf/pdf_operations.h"
#include "engines/pdf/pdfium_operations.h"
#include "engines/pdf/searchable_pdf.h"
#include "engines/picture/font_lookup.h"

namespace velk {
namespace fs = std::filesystem;

namespace {
// The error for an operation value that no case of dispatch's switch returns for.
AppError not_built(PdfOperation op) {
  return AppError::message(fmt::format("The {} operation is not available in this build.", pdf_operation_name(op)));
}

// The one place where each operation meets its steps.
Result<JobOutputs> dispatch(const PdfRun& run, const PdfOptions& options) {
  // Every case returns, so control reaches the end only for a value the switch lists no case for.
  const PdfOperation op = pdf_operation(options);
  switch (op) {
    case PdfOperation::Merge: return run_merge(run);
    case PdfOperation::Split: return run_split(run, std::get<pdfop::Split>(options));
    case PdfOperation::Compress: {
      const auto& c = std::get<pdfop::Compress>(options);
      // A set dpi picks the path that downsamples pictures first; without one, the plain
      // compression step runs.
      if (c.dpi) return run_compress_with_dpi(run, c);
      return run_compress(run, c);
    }
    case PdfOperation::Pages: return run_pages(run, std::get<pdfop::Pages>(options));
    case PdfOperation::Protect: return run_protect(run, std::get<pdfop::Protect>(options));
    case PdfOperation::Unlock: return run_unlock(run, std::get<pdfop::Unlock>(options));
    case PdfOperation::Repair: return run_repair(run);
    case PdfOperation::ToImages: return run_to_images(run, std::get<pdfop::ToImages>(options));
    case PdfOperation::Crop: return run_crop(run, std::get<pdfop::Crop>(options));
    case PdfOperation::Fill: return run_fill(run, std::get<pdfop::Fill>(options));
    case PdfOperation::Stamp: return run_stamp(run, std::get<pdfop::Stamp>(options));
    case PdfOperation::Redact: return run_redact(run, std::get<pdfop::Redact>(options));
    case PdfOperation::Compare: return run_compare(run);
    case PdfOperation::Summarize: return run_summarize(run, std::get<pdfop::Summarize>(options));
    case PdfOperation::Translate: return run_translate(run, std::get<pdfop::Translate>(options));
    case PdfOperation::FromImages: return run_from_images(run);
    case PdfOperation::ToSheet: return run_to_sheet(run, std::get<pdfop::ToSheet>(options));
    case PdfOperation::ToSlides: return run_to_slides(run);
    case PdfOperation::ToPdfa: {
      // Text no installed font can show would fail the whole PDF/A export.
      auto fonts = std::make_shared<FontCoverage>(installed_font_coverage());
      // The shared pointer lets each copy of the predicate reach the one coverage table read here.
      return run_to_pdfa(run, [fonts](char32_t c) { return fonts->covers(c); });
    }
    case PdfOperation::ToOffice: return run_to_office(run, std::get<pdfop::ToOffice>(options));
    case PdfOperation::Scan: return run_scan(run, std::get<pdfop::Scan>(options));
    case PdfOperation::Ocr: return run_ocr(run, std::get<pdfop::Ocr>(options));
  }
  return not_built(op);
}
}  // namespace

Result<JobOutputs> run_pdf_operation(const std::vector<fs::path>& inputs, const fs::path& output_dir,
                                     const PdfOptions& options, ProgressFn progress, std::stop_token stop,
                                     std::function<void(std::string)> note) {
  // Refused here because the stem below reads the first input.
  if (inputs.empty()) return AppError::message("no input");
  // Stamped before any step reads them: what was made of a file saved
  // meanwhile is not published.
  const std::vector<ReadStamp> stamps = ReadStamp::take_all(inputs);
  // The steps' notes are told once the outputs stand.
  std::vector<std::string> notes;
  // The note sink appends to the local list by reference, so the run must not outlive this call.
  PdfRun run{inputs, output_dir, file_stem_text(inputs.front()), std::move(progress), std::move(stop),
             [&notes](std::string n) { notes.push_back(std::move(n)); }};
  // A failed step or a changed input returns the error at once, so the buffered notes are dropped
  // and no final progress is sent.
  VELK_TRY_ASSIGN(outputs, keep_if_unchanged(stamps, dispatch(run, options)));
  if (note)
    for (auto& n : notes) note(std::move(n));
  if (run.progress) run.progress(1.0);
  return outputs;
}

bool pdf_job_shares_libreoffice(const PdfOptions& options) {
  const auto* op = std::get_if<pdfop::ToOffice>(&options);
  // True only for a ToOffice job whose format needs LibreOffice and whose chosen soffice is found
  // at this moment.
  return op && office_target_needs_libreoffice(op->format) && find_chosen_soffice(op->libreoffice_path);
}

void run_pdf_batch(const PdfOptions& options, std::span<BatchMember> members) {
  const auto* op = std::get_if<pdfop::ToOffice>(&options);
  // Found once for the whole batch; it stays empty when the options are not ToOffice.
  const auto soffice = op ? find_chosen_soffice(op->libreoffice_path) : std::nullopt;
  struct Part {
    BatchMember* member;
    TempFile temp;
    std::string stem;
    ReadStamp input;
  };
  std::vector<Part> parts;
  std::vector<OfficeFileJob> jobs;
  for (auto& m : members) {
    // Only one-input jobs join the shared conversion; a job of several inputs runs alone.
    if (!soffice || m.ctx->inputs().size() != 1) {
      // LibreOffice went away since the job joined: the job's own way.
      m.finish(run_pdf_job(options, *m.ctx));
      continue;
    }
    const fs::path& input = m.ctx->inputs().front();
    const std::string stem = file_stem_text(input);
    // parts and jobs grow together, so the index i passed to the callback names the same member in
    // both.
    parts.push_back(Part{&m, temp_output_path(m.ctx->output_dir(), stem), stem, ReadStamp::take(input)});
    // Each job's first report comes as LibreOffice reaches its file.
    jobs.push_back(OfficeFileJob{input, parts.back().temp.path(), m.ctx->stop_token(),
                                 [ctx = m.ctx](double f) { ctx->progress(f); }});
  }
  if (jobs.empty()) return;
  // op is non-null here, because jobs is filled only when soffice was found, and finding it needs
  // op.
  pdf_to_office_all(*soffice, jobs, op->format, [&](size_t i, Status written) {
    Part& p = parts[i];
    p.member->finish([&]() -> Result<JobOutputs> {
      // The checks run in order: the conversion's error, explained through the input's stamp, then
      // a changed input, then a cancel. Each refuses the output before the temporary file is moved
      // to a unique "<stem>.<format>" name.
      if (!written.ok()) return p.input.explain(written.error());
      VELK_TRY(p.input.unchanged());
      VELK_TRY(p.member->ctx->check_cancel());
      VELK_TRY_ASSIGN(out, move_to_unique_output(std::move(p.temp), p.member->ctx->output_dir(), p.stem,
                                                 std::string(doc_format_name(op->format))));
      p.member->ctx->progress(1.0);
      return JobOutputs{out};
    }());
  });
}

Result<JobOutputs> run_pdf_job(const PdfOptions& options, JobContext& ctx) {
  return run_pdf_operation(ctx.inputs(), ctx.output_dir(), options, [&ctx](double f) { ctx.progress(f); },
                           ctx.stop_token(), [&ctx](std::string n) { ctx.add_note(std::move(n)); });
}

}  // namespace velk
