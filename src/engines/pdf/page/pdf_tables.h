#pragma once
// Tables from the text of a PDF and the lines it draws: characters grouped into
// lines and words, columns found from how the text lines up down the page,
// one sheet per page that has text, read as the page is shown.
#include <filesystem>
#include <string>
#include <vector>

#include "core/result.h"
#include "engines/office/sheet.h"
#include "engines/pdf/page/page_borders.h"
#include "engines/pdf/page/page_text.h"
#include "engines/pdf/page/text_lines.h"

namespace velk {

// The rows of a table from characters that read left to right, y up: one
// row a line. Columns lie between strips that no cell crosses all the way
// down, wherever their text is aligned, so a right-aligned number and a
// left-aligned word a few points apart stay two cells, and a header sits
// above its values whether they line up with it on the left or the right.
// The lines the page draws (`borders`, in the same frame) part what they
// separate: text on either side of an upright one is never one cell, and
// a level one between two lines keeps them in rows of their own; where
// lines part the rows, the lines of text between two of them are one row.
std::vector<SheetRow> table_rows(const std::vector<PositionedChar>& chars, const std::vector<Border>& borders = {});

// One page's characters to its sheet "Page {page_number}": the rows of each
// direction its text runs in, the direction with the most characters first.
// `borders` are the lines the page draws, in the same frames.
Sheet extract_page_tables(const ShownChars& page, int page_number, const ShownBorders& borders = {});

// Sheets of every page with at least one character, in page order, each
// page's table found in a PDFium helper as it reads the page. A stop ends
// the helpers and gives Cancelled.
Result<std::vector<Sheet>> extract_pdf_tables(const std::filesystem::path& pdf, std::stop_token stop = {});

}  // namespace velk
