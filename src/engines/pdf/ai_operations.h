#pragma once
// "summarize" and "translate": the document's text through the on-device
// language model, published as "<stem> (summary).md" or "<stem> (<language>).txt".
#include <filesystem>
#include <stop_token>
#include <string>

#include "engines/pdf/pdf_driver.h"

namespace velk {

// The text of a "txt"/"md" file (its first 2,400,001 bytes: enough to tell a
// text that is too long) or of a PDF's pages joined by blank lines.
Result<std::string> document_text(const std::filesystem::path& input, std::stop_token stop);

// Publishes `text` as "<name>.<ext>" (or the first free "<name> (N).<ext>")
// in `dir` through a hidden temporary file.
Result<std::filesystem::path> write_text_output(const std::filesystem::path& dir, const OutputStem& name,
                                                const std::string& ext, std::string_view text);

Result<JobOutputs> run_summarize(const PdfRun& run, const pdfop::Summarize& op);
Result<JobOutputs> run_translate(const PdfRun& run, const pdfop::Translate& op);

}  // namespace velk
