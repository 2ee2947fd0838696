#pragma once
// A PDF to Word, OpenDocument text or RTF through LibreOffice, and to plain
// text or Markdown from the PDF's own page text. A PDF without real text (a
// scan) is refused before anything runs.
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include "core/result.h"
#include "engines/office/doc_format.h"
#include "engines/office/soffice_batch.h"

namespace velk {

// Whether the target needs LibreOffice (docx, odt, rtf) or only the page
// text (txt, md).
bool office_target_needs_libreoffice(DocFormat target);

// Converts `pdf` to `target` onto `destination` (overwritten). `soffice` is
// needed for docx, odt and rtf only. Word and RTF keep every PDF page as a
// page (a section) of its own size, holding that page's text and pictures.
Status pdf_to_office(const std::optional<std::filesystem::path>& soffice, const std::filesystem::path& pdf,
                     const std::filesystem::path& destination, DocFormat target, std::stop_token stop = {});

// PDFs to docx, odt or rtf through shared LibreOffice runs (see
// soffice_convert_all): `done(i, status)` as file i is written onto its
// destination or has failed; a file's fault is its own.
void pdf_to_office_all(const std::filesystem::path& soffice, std::span<const OfficeFileJob> jobs, DocFormat target,
                       const std::function<void(size_t, Status)>& done);

// Page texts as one UTF-8 text: LF line ends, one blank line between pages.
std::string pages_to_plain_text(const std::vector<std::string>& pages);
// The same text with the characters Markdown would read as markup escaped.
std::string plain_text_to_markdown(const std::string& text);

// The refusal of a PDF without text.
AppError scanned_pdf_error();

}  // namespace velk
