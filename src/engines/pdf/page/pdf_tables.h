#pragma once
// Tables from the text of a PDF without ruling lines: characters grouped into
// lines and words, columns found from how the text lines up down the page,
// one sheet per page that has text, read as the page is shown.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "engines/office/sheet.h"
#include "engines/pdf/page/page_borders.h"
#include "engines/pdf/page/page_text.h"

namespace velk {

// A run of characters of one line, with one space at each wide gap inside it.
struct TextWord {
  std::string text;
  float left = 0;    // of its first character, page points
  float top = 0;     // of its first character
  float height = 1;  // of its first character, at least 1
  float right = 0;   // of its last character
  // The gap to the next word of the line is filled by one space character
  // drawn between the two, one after the other: the words go on one text,
  // and no column can part them there.
  bool spaced = false;
  // The gap to the next word is crossed by space characters drawn between
  // the two, one or more.
  bool crossed = false;
  // The width of a space in the font of its first character that tells;
  // 0 when none does.
  float space = 0;
  // Its first character starts another cell's text than the word before,
  // however near that ends (see PositionedChar::apart).
  bool apart = false;
  // Where an upright border the page draws lies between it and the word
  // before: the two are never one cell's text.
  std::optional<float> border;
};
using TextLine = std::vector<TextWord>;

// Lines from top to bottom, words left to right. Characters closer than
// `word_gap` character heights form one word (0.12 for table cells, 0.1 for
// page text, 1.2 for PDF/A), with a space inside where the PDF draws one
// between them. A combining mark goes with the letter it sits on, after it,
// whatever its box. With `part_cells`, a character that starts text apart
// from the text before it (PositionedChar::apart) starts a word, however
// near: another cell's text. An upright line among `borders` drawn
// between two characters parts them too, unless a space drawn between
// them fills the gap (text run on over the line).
std::vector<TextLine> group_chars_into_lines(const std::vector<PositionedChar>& chars, float word_gap,
                                             bool part_cells = false, const std::vector<Border>& borders = {});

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
