#pragma once
// Searchable PDFs: every page becomes a picture, Tesseract turns each into a
// one-page PDF with an invisible text layer, and the pages are joined again.
#include <filesystem>
#include <functional>
#include <string>
#include <stop_token>
#include <vector>

#include "engines/pdf/pdf_driver.h"

namespace velk {

// Makes `source` (a PDF, or one page picture) searchable as
// "{stem} (searchable).pdf" in `output_dir`, then with `also_text` its text as
// "{stem} (text).txt". Progress: 0.15 for the rendering, then up to 0.95 as
// pages are recognised (in page order, though they run side by side).
// `note` hears, once the outputs stand, which pages Tesseract read no text
// on with confidence (hocr_read_clearly).
Result<JobOutputs> make_searchable(const std::filesystem::path& source, const std::filesystem::path& output_dir,
                                   const std::vector<OcrLanguage>& languages, bool also_text,
                                   const ProgressFn& progress, std::stop_token stop,
                                   const std::function<void(std::string)>& note = {});

// "ocr": the first input made searchable.
Result<JobOutputs> run_ocr(const PdfRun& run, const pdfop::Ocr& op);

// "scan": all pictures joined into one PDF (join_pictures), then made
// searchable (named after the first picture, never with a text file).
Result<JobOutputs> run_scan(const PdfRun& run, const pdfop::Scan& op);

}  // namespace velk
