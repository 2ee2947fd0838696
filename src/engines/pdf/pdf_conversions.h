#pragma once
// The "pdf" operations that turn a PDF into another kind of file: tables to
// spreadsheets, slides, PDF/A and office documents.
#include "engines/pdf/pdf_driver.h"
#include "engines/pdf/convert/pdfa.h"

namespace velk {

// "toSheet": "<stem>.xlsx", "<stem>.ods", or one "<stem> - Page N.csv" per page with text.
Result<JobOutputs> run_to_sheet(const PdfRun& run, const pdfop::ToSheet& op);
// The tables of the first input written as `format`; `extracted` is the
// progress reported once they are read.
Result<JobOutputs> pdf_tables_to_file(const PdfRun& run, DocFormat format, double extracted);
// "toSlides": "<stem>.pptx".
Result<JobOutputs> run_to_slides(const PdfRun& run);
// "toPdfa": "<stem> (PDF-A).pdf". `covers` picks the characters kept in the
// invisible text (those some installed font can show).
Result<JobOutputs> run_to_pdfa(const PdfRun& run, const CharCoverage& covers);
// "toOffice": "<stem>.<format>".
Result<JobOutputs> run_to_office(const PdfRun& run, const pdfop::ToOffice& op);

}  // namespace velk
