#pragma once
// The last look at a redacted file before it is published: no redacted word
// may be anywhere in it. Every string (as PDFDocEncoding, UTF-16 and UTF-8),
// the text every drawn content stream draws (drawn_text.h) and its strings
// and comments, the data of every other stream but pictures and font
// programs (metadata, attached files, private data), and the text PDFium
// reads on the pages given (those whose content the scrub changed: PDFium
// read the other copied pages' text once, in the search).
// Runs inside a helper (libqpdf and PDFium).
#include <filesystem>
#include <vector>

#include "core/result.h"
#include "engines/pdf/edit/redaction_terms.h"

namespace velk {

// Ok when none of `terms` is in `pdf`; else the plain failure. `text_pages`
// are the pages (from 0) whose text PDFium reads.
Status check_redacted_file(const std::filesystem::path& pdf, const std::vector<size_t>& text_pages,
                           const RedactionTerms& terms);

}  // namespace velk
