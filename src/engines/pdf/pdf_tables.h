#pragma once
// Tables from the text of a PDF without ruling lines: characters grouped into
// lines and words, columns found as clusters of word positions, one sheet
// per page that has text.
#include <filesystem>
#include <string>
#include <vector>

#include "core/result.h"
#include "engines/office/sheet.h"
#include "engines/pdf/page_text.h"

namespace velk {

// A run of characters of one line, with one space at each wide gap inside it.
struct TextWord {
  std::string text;
  float left = 0;    // of its first character, page points
  float top = 0;     // of its first character
  float height = 1;  // of its first character, at least 1
  float right = 0;   // of its last character
};
using TextLine = std::vector<TextWord>;

// Lines from top to bottom, words left to right. Characters closer than
// `word_gap` character heights form one word (0.55 for tables, 1.2 for PDF/A).
std::vector<TextLine> group_chars_into_lines(const std::vector<PositionedChar>& chars, float word_gap);

// One page's characters to its sheet "Page {page_number}".
Sheet extract_page_tables(const std::vector<PositionedChar>& chars, int page_number);

// Sheets of every page with at least one character, in page order.
std::vector<Sheet> tables_from_chars(const std::vector<std::vector<PositionedChar>>& pages);

// The characters read by a PDFium helper, then the tables.
Result<std::vector<Sheet>> extract_pdf_tables(const std::filesystem::path& pdf);

}  // namespace velk
