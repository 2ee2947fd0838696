/*
 * Runs "docs" conversion jobs. choose_doc_route maps the input's extension, the target format and
 * whether LibreOffice was found to a route; run_docs_job stamps the input, runs that route into a
 * temporary part in the output folder, and publish moves the part to a free output name unless the
 * job was cancelled. The spreadsheet-to-sheet and PDF-table routes write their outputs themselves.
 * run_docs_batch serves several jobs whose routes end in LibreOffice: it prepares each member's
 * input, converts them together in one shared LibreOffice run, and finishes each member from its
 * own outcome.
 */
#include "engines/docs/docs_job.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <memory>

#include "core/engine_output.h"
#include "sandbox/hand_off.h"
#include "core/file_utils.h"
#include "core/published_outputs.h"
#include "core/temp_file.h"
#include "core/work_dir.h"
#include "engines/office/libreoffice.h"
#include "engines/office/office_content.h"
#include "engines/office/pandoc.h"
#include "engines/office/sheet_typst.h"
#include "engines/office/sheet_writers.h"
#include "engines/office/spreadsheet_reader.h"
#include "engines/office/typst.h"
#include "jobs/progress_relay.h"

namespace velk {
namespace fs = std::filesystem;

namespace {

// The families of input the route table tells apart.
enum class InputKind { Spreadsheet, Pdf, Pandoc, OfficeOnly, Other };

template <size_t N>
bool one_of(std::string_view ext, const std::array<std::string_view, N>& list) {
  return std::find(list.begin(), list.end(), ext) != list.end();
}

// The order of checks decides overlaps: spreadsheet extensions win before pandoc's list is
// consulted, and the office-only list is tried after pandoc's.
InputKind input_kind(std::string_view ext) {
  static constexpr std::array<std::string_view, 6> sheets = {"csv", "tsv", "xls", "ods", "xlsx", "xlsm"};
  static constexpr std::array<std::string_view, 4> office = {"doc", "ppt", "pptx", "odp"};
  if (one_of(ext, sheets)) return InputKind::Spreadsheet;
  if (ext == "pdf") return InputKind::Pdf;
  if (pandoc_input_format(ext)) return InputKind::Pandoc;
  if (one_of(ext, office)) return InputKind::OfficeOnly;
  return InputKind::Other;
}

// The word-processor formats: pandoc's model of them has no page size,
// orientation or page break, LibreOffice's keeps all three.
bool is_word_processor(std::string_view ext) { return ext == "docx" || ext == "odt" || ext == "rtf"; }

// The targets made of cells rather than pages or text.
bool is_sheet_target(DocFormat t) { return t == DocFormat::Xlsx || t == DocFormat::Ods || t == DocFormat::Csv; }

AppError refuse(std::string sentence) { return AppError::unsupported_file(std::move(sentence)); }

AppError only_sheets_and_pdfs() { return refuse("only spreadsheets and PDFs can become Excel, ODS or CSV"); }

// Upper-cases byte by byte, for format names in messages such as "this file is already ..." .
std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = char(std::toupper(static_cast<unsigned char>(c)));
  return out;
}


// Reads the spreadsheet on the blocking pool; a stop request ends the wait.
// `max_cells`: the cap of the format it goes to, checked before the cells
// are made. The characters it could not read count for the job.
Result<std::vector<Sheet>> read_sheets(const fs::path& input, const JobContext& ctx,
                                       uint64_t max_cells = UINT64_MAX) {
  // The task lambda holds the path and the cap by value, so it does not refer to this frame.
  auto sheets = relay_progress<std::vector<Sheet>>(
      [input, max_cells](const ProgressFn&) { return read_spreadsheet(input, max_cells); }, {}, 1.0,
      ctx.stop_token());
  // Unreadable counts are added only when reading succeeded.
  if (sheets)
    for (const auto& sheet : *sheets) ctx.add_unreadable(sheet.unreadable);
  return sheets;
}

// What pandoc reads, its unreadable characters counted for the job.
Result<PandocSource> counted_source(const fs::path& input, std::string_view ext, std::string_view reader,
                                    const fs::path& work_dir, const JobContext& ctx) {
  VELK_TRY_ASSIGN(source, pandoc_source(input, ext, reader, work_dir));
  ctx.add_unreadable(source.unreadable);
  return source;
}

// LibreOffice's conversion of the input as soffice_ready_input gives it.
Status counted_libreoffice(const fs::path& soffice, const fs::path& input, const fs::path& destination,
                           const fs::path& work_dir, DocFormat target, const JobContext& ctx) {
  // After a failed conversion VELK_TRY returns before the prepared copy's unreadable count is
  // added.
  VELK_TRY_ASSIGN(given, soffice_ready_input(input, work_dir));
  VELK_TRY(libreoffice_convert(soffice, given, input, destination, work_dir, target, ctx.stop_token()));
  ctx.add_unreadable(given.unreadable);
  return {};
}

Result<JobOutputs> write_sheets(std::vector<Sheet> sheets, const fs::path& out_dir, const std::string& stem,
                                DocFormat target, std::stop_token stop) {
  // No sheets means no table: the no-table error is returned before any task starts.
  if (sheets.empty()) return no_table_text_error();
  // The task lambda holds the sheets through a shared_ptr rather than a copy of their cells.
  auto shared = std::make_shared<std::vector<Sheet>>(std::move(sheets));
  return relay_progress<JobOutputs>(
      [shared, out_dir, stem, target](const ProgressFn&) { return write_tables_task(*shared, out_dir, stem, target); },
      {}, 1.0, stop);
}

// The part, checked and complete, under the job's output name.
Result<JobOutputs> publish(TempFile part, const std::string& stem, DocFormat format, const JobContext& ctx) {
  // A cancel here returns before the part is moved, so nothing is published.
  VELK_TRY(ctx.check_cancel());
  ctx.progress(1.0);
  // The extension comes from the target format's name, and move_to_unique_output picks the free
  // name.
  VELK_TRY_ASSIGN(out, move_to_unique_output(std::move(part), ctx.output_dir(), stem, std::string(doc_format_name(format))));
  return JobOutputs{out};
}

// Holds the route's inputs by reference, so it must not outlive the run_docs_route call that
// builds it.
struct DocRun {
  const fs::path& input;
  std::string_view ext;
  DocFormat target;
  const std::optional<fs::path>& soffice;
  const fs::path& part;
  const JobContext& ctx;
  const DocPdfSteps& pdf;
};

Status run_file_route(DocRoute route, const DocRun& r) {
  const auto stop = r.ctx.stop_token();
  // The reader is looked up for every route, with an empty format when pandoc does not know the
  // extension.
  const std::string_view reader = pandoc_reader_for(r.input, pandoc_input_format(r.ext).value_or(""));
  switch (route) {
    case DocRoute::Pandoc: {
      // Each route makes its own work folder, which lives until its case returns.
      VELK_TRY_ASSIGN(work, make_work_dir());
      VELK_TRY_ASSIGN(source, counted_source(r.input, r.ext, reader, work.path(), r.ctx));
      return pandoc_convert(source, r.part, r.target, stop);
    }
    case DocRoute::LibreOfficePdf: {
      VELK_TRY_ASSIGN(work, make_work_dir());
      // soffice is dereferenced without a check: choose_doc_route returns LibreOfficePdf,
      // LibreOfficeText and PandocLibreOffice only when it was found.
      return counted_libreoffice(*r.soffice, r.input, r.part, work.path(), DocFormat::Pdf, r.ctx);
    }
    case DocRoute::LibreOfficeText: {
      VELK_TRY_ASSIGN(work, make_work_dir());
      return counted_libreoffice(*r.soffice, r.input, r.part, work.path(), r.target, r.ctx);
    }
    // The PDF steps receive the optional soffice itself.
    case DocRoute::PdfToOffice: return r.pdf.to_office(r.soffice, r.input, r.part, r.target, stop);
    case DocRoute::PandocLibreOffice: {
      VELK_TRY_ASSIGN(work, make_work_dir());
      // Named after the input where the name leaves room for soffice's output.
      const std::string stem = file_stem_text(r.input);
      // A stem over 200 bytes becomes "input": report.md is written as report.docx in the work
      // folder.
      const fs::path docx = work / ((stem.size() <= 200 ? stem : "input") + ".docx");
      VELK_TRY_ASSIGN(source, counted_source(r.input, r.ext, reader, work.path(), r.ctx));
      VELK_TRY(pandoc_convert(source, docx, DocFormat::Docx, stop));
      // LibreOffice is given the program's own copy: a plain file of
      // pandoc's own, taken once its run had ended whole.
      VELK_TRY_ASSIGN(handed, HandOff::make());
      VELK_TRY_ASSIGN(copy, handed.take(docx));
      VELK_TRY(r.ctx.check_cancel());
      // Progress 0.5 marks pandoc's half as done before LibreOffice starts.
      r.ctx.progress(0.5);
      return libreoffice_convert(*r.soffice, copy, r.part, work.path(), stop);
    }
    case DocRoute::SheetTypst: {
      // The sheets are read before the work folder exists, so a failed read makes no folder.
      VELK_TRY_ASSIGN(sheets, read_sheets(r.input, r.ctx));
      VELK_TRY_ASSIGN(work, make_work_dir());
      const fs::path source = work / "sheet.typ", pdf = work / "sheet.pdf";
      VELK_TRY(write_whole_file(source, sheet_to_typst(sheets)));
      VELK_TRY(r.ctx.check_cancel());
      r.ctx.progress(0.4);
      // Run in the work folder, so nothing resolves against ours.
      VELK_TRY(run_typst(typst_compile_args(source, pdf, work.path()), work.path(), stop));
      // Only the PDF is copied into the part; the typst source stays in the work folder.
      return copy_engine_output(pdf, r.part);
    }
    case DocRoute::PandocTypst: {
      VELK_TRY_ASSIGN(work, make_work_dir());
      const fs::path source = work / "doc.typ", pdf = work / "doc.pdf";
      VELK_TRY_ASSIGN(given, counted_source(r.input, r.ext, reader, work.path(), r.ctx));
      // Pictures go to "media" beside the source, which names them relative
      // to itself: typst reads them from inside its root.
      VELK_TRY(run_pandoc(pandoc_typst_args(given, source, "media"), given, work.path(), {}, stop));
      VELK_TRY(r.ctx.check_cancel());
      r.ctx.progress(0.5);
      VELK_TRY(run_typst(typst_compile_args(source, pdf, work.path()), work.path(), stop));
      return copy_engine_output(pdf, r.part);
    }
    case DocRoute::SheetToSheet:
    // These two routes are handled in run_docs_route before run_file_route is reached; given one
    // here, the function returns an error.
    case DocRoute::PdfTables: break;
  }
  return AppError::message("this conversion writes its own files");
}

}  // namespace

AppError office_needs_libreoffice_error() {
  return refuse(
      "PowerPoint and .doc files need LibreOffice to become PDFs. Install it with one click on the Document "
      "Converter page, or set its location in Settings.");
}

Result<DocRoute> choose_doc_route(std::string_view ext, DocFormat target, bool found) {
  const std::string_view t = doc_format_name(target);
  // Same-format conversions are refused first, counting htm as html and markdown as md; the
  // message names the target in upper case.
  if (ext == t || (ext == "htm" && target == DocFormat::Html) || (ext == "markdown" && target == DocFormat::Md))
    return refuse(fmt::format("this file is already {}", upper(t)));
  const bool pdf = target == DocFormat::Pdf;
  const bool sheet = is_sheet_target(target);
  switch (input_kind(ext)) {
    case InputKind::Spreadsheet:
      if (sheet) return DocRoute::SheetToSheet;
      if (!pdf) return refuse("a spreadsheet can become Excel, ODS, CSV or PDF");
      // With LibreOffice, a spreadsheet goes to PDF through it; without, its cells are typeset
      // with typst.
      return found ? DocRoute::LibreOfficePdf : DocRoute::SheetTypst;
    case InputKind::Pdf:
      // A PDF target was refused above as already PDF.
      if (sheet) return DocRoute::PdfTables;
      if (target == DocFormat::Html || target == DocFormat::Epub)
        return refuse("a PDF can become Word, ODT, RTF, Markdown or plain text");
      // Without LibreOffice, any error needs_libreoffice_error returns is passed on.
      if (!found) {
        VELK_TRY(needs_libreoffice_error(std::nullopt));
      }
      return DocRoute::PdfToOffice;
    case InputKind::Pandoc:
      if (sheet) return only_sheets_and_pdfs();
      if (!pdf) {
        // Between docx, odt and rtf LibreOffice is used when found; every other text-to-text
        // conversion goes through pandoc.
        if (found && is_word_processor(ext) && is_word_processor(doc_format_name(target)))
          return DocRoute::LibreOfficeText;
        return DocRoute::Pandoc;
      }
      // Without LibreOffice, pandoc writes typst, and typst makes the PDF.
      if (!found) return DocRoute::PandocTypst;
      // A web page goes through pandoc's sandbox first: LibreOffice would
      // fetch every picture it links, from the user's disk or the network.
      return ext == "md" || ext == "markdown" || ext == "epub" || ext == "html" || ext == "htm"
                 ? DocRoute::PandocLibreOffice
                 : DocRoute::LibreOfficePdf;
    case InputKind::OfficeOnly:
      if (sheet) return only_sheets_and_pdfs();
      if (!pdf) return refuse("Excel, PowerPoint and .doc files can only be converted to PDF");
      if (!found) return office_needs_libreoffice_error();
      return DocRoute::LibreOfficePdf;
    case InputKind::Other:
      if (sheet) return only_sheets_and_pdfs();
      // For an unknown extension, a non-PDF target, or a PDF target with LibreOffice found, is
      // unsupported; a PDF target without LibreOffice asks for LibreOffice.
      if (!pdf || found) return refuse(fmt::format(".{} files are not supported", ext));
      return office_needs_libreoffice_error();
  }
  // Reached only if input_kind returns a value outside the listed kinds.
  return refuse(fmt::format(".{} files are not supported", ext));
}

namespace {
// Declared here so run_docs_job can call it ahead of its definition below.
Result<JobOutputs> run_docs_route(const DocOptions& options, const DocPdfSteps& pdf, JobContext& ctx);
}  // namespace

Result<JobOutputs> run_docs_job(const DocOptions& options, const DocPdfSteps& pdf, JobContext& ctx) {
  // Only the first input is converted; an empty input list is an error.
  if (ctx.inputs().empty()) return AppError::message("no input");
  // Stamped before anything reads it: what was made of a file saved or cut
  // meanwhile is not published.
  const ReadStamp stamp = ReadStamp::take(ctx.inputs().front());
  return keep_if_unchanged({&stamp, 1}, run_docs_route(options, pdf, ctx));
}

namespace {

Result<JobOutputs> run_docs_route(const DocOptions& options, const DocPdfSteps& pdf, JobContext& ctx) {
  const fs::path& input = ctx.inputs().front();
  const std::string ext = lower_extension(input);
  // The configured path, if any, goes to find_chosen_soffice; the route depends only on whether a
  // soffice was found.
  const std::optional<fs::path> soffice = find_chosen_soffice(options.libreoffice_path);
  // Every route trusts the name: a web page called .docx is refused first.
  VELK_TRY(check_office_content(input, ext));
  VELK_TRY_ASSIGN(route, choose_doc_route(ext, options.format, soffice.has_value()));
  // The package check runs after the route is accepted, so an unsupported conversion is refused
  // before this check examines the file.
  VELK_TRY(check_package_content(input, ext));

  const std::string stem = file_stem_text(input);
  // The part is created in the output folder before any route runs; the sheet and PDF-table routes
  // return without using it.
  TempFile part(ctx.output_dir(), stem);
  ctx.progress(0.1);
  const auto stop = ctx.stop_token();
  if (route == DocRoute::SheetToSheet) {
    // Only Xlsx and Ods cap the cells read; Csv is read without a cap.
    const bool capped = options.format == DocFormat::Xlsx || options.format == DocFormat::Ods;
    VELK_TRY_ASSIGN(sheets, read_sheets(input, ctx, capped ? kSheetCellCap : UINT64_MAX));
    VELK_TRY(ctx.check_cancel());
    ctx.progress(0.5);
    return write_sheets(std::move(sheets), ctx.output_dir(), stem, options.format, stop);
  }
  if (route == DocRoute::PdfTables)
    return pdf.tables(input, ctx.output_dir(), stem, options.format, [&ctx](double f) { ctx.progress(f); }, 0.5,
                      stop);
  VELK_TRY(run_file_route(route, DocRun{input, ext, options.format, soffice, part.path(), ctx, pdf}));
  return publish(std::move(part), stem, options.format, ctx);
}

}  // namespace

namespace {

// The routes whose LibreOffice runs a batch shares: LibreOffice's
// conversions of office documents, and its import of PDFs.
enum class Shared { No, Documents, Pdfs };

// A failed route shares nothing; a PDF import is shared only for Docx, Odt and Rtf targets, and
// other PDF targets run alone.
Shared shared_route(const Result<DocRoute>& route, DocFormat target) {
  if (!route) return Shared::No;
  switch (*route) {
    case DocRoute::LibreOfficePdf:
    case DocRoute::LibreOfficeText:
    case DocRoute::PandocLibreOffice: return Shared::Documents;
    case DocRoute::PdfToOffice:
      return target == DocFormat::Docx || target == DocFormat::Odt || target == DocFormat::Rtf ? Shared::Pdfs
                                                                                               : Shared::No;
    default: return Shared::No;
  }
}

// A member up to its LibreOffice step, in a work folder of its own.
struct Ready {
  // A member's own state between preparation and the shared run: its work folder, its part, its
  // stem and its input stamp.
  BatchMember* member;
  WorkDir work;
  TempFile part;
  std::string stem;
  ReadStamp input;
};

}  // namespace

// Asks with found set to true which route LibreOffice would allow, after checking that a soffice
// is actually found.
bool docs_job_shares_libreoffice(const DocOptions& options, const fs::path& input) {
  if (!find_chosen_soffice(options.libreoffice_path)) return false;
  return shared_route(choose_doc_route(lower_extension(input), options.format, true), options.format) != Shared::No;
}

void run_docs_batch(const DocOptions& options, const DocPdfSteps& pdf, std::span<BatchMember> members) {
  // soffice is looked up once for the whole batch, and each member is routed again against it.
  const std::optional<fs::path> soffice = find_chosen_soffice(options.libreoffice_path);
  // docs and documents grow together, so index i in the shared run's callbacks names documents[i].
  std::vector<Ready> documents, pdfs;
  std::vector<SofficeDoc> docs;
  for (auto& m : members) {
    JobContext& ctx = *m.ctx;
    const fs::path& input = ctx.inputs().front();
    const std::string ext = lower_extension(input);
    const auto route = choose_doc_route(ext, options.format, soffice.has_value());
    const Shared shared = shared_route(route, options.format);
    if (shared == Shared::No) {
      // LibreOffice went away since the job joined: the job's own way.
      m.finish(run_docs_job(options, pdf, ctx));
      continue;
    }
    auto prepared = [&]() -> Result<Ready> {
      // The stamp is taken before any check reads the file, as in run_docs_job.
      ReadStamp stamp = ReadStamp::take(input);
      VELK_TRY(check_office_content(input, ext));
      VELK_TRY(check_package_content(input, ext));
      VELK_TRY_ASSIGN(work, make_work_dir());
      const std::string stem = file_stem_text(input);
      Ready r{&m, std::move(work), TempFile(ctx.output_dir(), stem), stem, std::move(stamp)};
      // A job waits for LibreOffice's turn without a report: its first one
      // says that work on its own file has begun.
      if (shared == Shared::Pdfs) return r;
      fs::path given = input;
      if (*route == DocRoute::PandocLibreOffice) {
        ctx.progress(0.1);
        // Named as in run_file_route's PandocLibreOffice route.
        given = r.work / ((stem.size() <= 200 ? stem : "input") + ".docx");
        const std::string_view reader = pandoc_reader_for(input, pandoc_input_format(ext).value_or(""));
        VELK_TRY_ASSIGN(source, counted_source(input, ext, reader, r.work.path(), ctx));
        VELK_TRY(pandoc_convert(source, given, DocFormat::Docx, ctx.stop_token()));
        VELK_TRY(ctx.check_cancel());
        ctx.progress(0.4);
      }
      // Both a plain office input and pandoc's docx go through soffice_ready_input.
      VELK_TRY_ASSIGN(soffice_given, soffice_ready_input(given, r.work.path()));
      ctx.add_unreadable(soffice_given.unreadable);
      // docs gains an entry only here, at the end of a successful preparation, which keeps it
      // aligned with documents.
      docs.push_back(SofficeDoc{soffice_given.path, ctx.stop_token()});
      return r;
    }();
    // A failed preparation finishes the member at once with its error.
    if (!prepared) m.finish(prepared.error());
    else (shared == Shared::Pdfs ? pdfs : documents).push_back(std::move(*prepared));
  }
  // A failed write goes through the input stamp's explain; after a good write, the stamp's
  // unchanged check must pass before the part is published.
  const auto finish = [&](Ready& r, const Status& written) {
    r.member->finish([&]() -> Result<JobOutputs> {
      if (!written.ok()) return r.input.explain(written.error());
      VELK_TRY(r.input.unchanged());
      return publish(std::move(r.part), r.stem, options.format, *r.member->ctx);
    }());
  };
  if (!documents.empty()) {
    // One work folder serves the whole shared run; if it cannot be made, every prepared document
    // member finishes with that error.
    auto work = make_work_dir();
    if (!work) {
      for (auto& r : documents) r.member->finish(work.error());
    } else {
      // One LibreOffice run converts every prepared document; the first callback finishes member i
      // from its outcome, the second moves its progress to 0.5.
      soffice_convert_all(*soffice, docs, soffice_target(options.format), std::nullopt,
                          doc_format_name(options.format), work->path(),
                          [&](size_t i, const SofficeOutcome& outcome) {
                            // The outcome is matched to an output file through the member's own
                            // input path and copied into that member's part before publishing.
                            auto produced = converted_file(outcome, documents[i].member->ctx->inputs().front());
                            finish(documents[i], produced ? copy_engine_output(*produced, documents[i].part.path())
                                                          : Status(produced.error()));
                          },
                          [&](size_t i) { documents[i].member->ctx->progress(0.5); });
    }
  }
  if (!pdfs.empty()) {
    std::vector<OfficeFileJob> jobs;
    // Each PDF job carries its own input, part, stop token and a progress callback bound to its
    // member's context.
    for (const auto& r : pdfs)
      jobs.push_back(OfficeFileJob{r.member->ctx->inputs().front(), r.part.path(), r.member->ctx->stop_token(),
                                   [ctx = r.member->ctx](double f) { ctx->progress(f); }});
    // Index i in the callback names pdfs[i], which is finished from its write status.
    pdf.to_office_all(*soffice, jobs, options.format, [&](size_t i, Status written) { finish(pdfs[i], written); });
  }
}

}  // namespace velk
