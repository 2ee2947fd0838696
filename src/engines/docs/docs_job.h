#pragma once
// The "docs" job: one input converted to one of the eleven formats along the
// route its extension, the target and LibreOffice's presence choose, or
// refused with a sentence saying what is possible.
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/result.h"
#include "engines/docs/doc_options.h"
#include "engines/office/soffice_batch.h"
#include "jobs/job_batch.h"
#include "jobs/job_context.h"
#include "jobs/progress_relay.h"

namespace velk {

enum class DocRoute {
  Pandoc = 0,              // pandoc straight to the target
  LibreOfficePdf = 1,      // LibreOffice to PDF
  PdfToOffice = 2,         // a PDF to docx, odt, md, rtf or txt through LibreOffice
  PandocLibreOffice = 3,   // pandoc to docx, then LibreOffice to PDF
  SheetToSheet = 4,        // read the spreadsheet, write xlsx, ods or csv
  SheetTypst = 5,          // read the spreadsheet, a Typst table, typst to PDF
  PdfTables = 6,           // the PDF's tables written as xlsx, ods or csv
  PandocTypst = 7,         // pandoc to Typst, typst to PDF
  LibreOfficeText = 8,     // docx, odt and rtf among themselves through LibreOffice
};

// The route for a lower-cased extension (empty: none), or UnsupportedFile
// with the sentence that tells the user what is possible.
Result<DocRoute> choose_doc_route(std::string_view ext, DocFormat target, bool libreoffice_found);

// "PowerPoint and .doc files need LibreOffice to become PDFs. ..."
AppError office_needs_libreoffice_error();

// The routes of a PDF input are the PDF engine's work: the tool's record
// hands them in.
struct DocPdfSteps {
  // The PDF onto `destination` (overwritten) as docx, odt or rtf through
  // `soffice`, or as txt or md from its page text.
  Status (*to_office)(const std::optional<std::filesystem::path>& soffice, const std::filesystem::path& pdf,
                      const std::filesystem::path& destination, DocFormat target, std::stop_token stop);
  // Several PDFs as docx, odt or rtf through shared LibreOffice runs.
  void (*to_office_all)(const std::filesystem::path& soffice, std::span<const OfficeFileJob> jobs, DocFormat target,
                        const std::function<void(size_t, Status)>& done);
  // The PDF's tables as xlsx, ods or csv named after `stem` in `output_dir`;
  // `progress` hears `extracted` once they are read.
  Result<JobOutputs> (*tables)(const std::filesystem::path& pdf, const std::filesystem::path& output_dir,
                               const std::string& stem, DocFormat format, const ProgressFn& progress,
                               double extracted, std::stop_token stop);
};

// A document job: converts the job's first input.
Result<JobOutputs> run_docs_job(const DocOptions& options, const DocPdfSteps& pdf, JobContext& ctx);

// Whether the job for `input` ends in a LibreOffice conversion that it can
// share with others of its submission.
bool docs_job_shares_libreoffice(const DocOptions& options, const std::filesystem::path& input);

// Document jobs done together: their LibreOffice conversions share its
// starts; each job is finished as soon as its own file is.
void run_docs_batch(const DocOptions& options, const DocPdfSteps& pdf, std::span<BatchMember> members);

}  // namespace velk
