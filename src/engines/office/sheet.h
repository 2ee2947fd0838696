#pragma once
// A spreadsheet or an extracted table: named sheets of rows of cells. Made by
// the PDF table detector and the spreadsheet reader, written by the
// spreadsheet writers.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engines/office/sheet_cells.h"

namespace velk {

struct Sheet {
  std::string name;
  SheetCells rows;  // rows may differ in length; a row may be empty
  // Characters of the text it was read from that could not be read, each
  // held as U+FFFD (delimited text only).
  uint64_t unreadable = 0;
};

inline Cell text_cell(std::string text) { return Cell(std::in_place_index<1>, std::move(text)); }
inline Cell number_cell(double v) { return Cell(std::in_place_index<2>, v); }
inline Cell bool_cell(bool v) { return Cell(std::in_place_index<3>, v); }
inline Cell date_cell(DateCell d) { return Cell(std::in_place_index<4>, d); }
inline bool is_empty_cell(const Cell& c) { return c.index() == 0; }

// How a text writes its numbers. Point: a comma only groups thousands
// (1,234.5); Comma: the comma is the decimal mark and a dot groups
// thousands (1.234,5).
enum class DecimalMark { Point, Comma };

// The one rule by which a text becomes a cell when no convention is known:
// trimmed; plain decimals (no exponent, no leading zeros but "0." ...) of
// at most 15 significant digits, which a double holds exactly, become
// finite Numbers, read with the decimal mark they can only be
// written with (1,234.5 and 1.5 with a point; 1,5, 9,00 and 1.234,56 with a
// comma); a text that says two numbers (1,234 or 12.345: a thousand and
// some, or one and a bit) stays Text; blank gives Empty; everything else
// Text.
Cell parse_number_cell(std::string_view text);

// The decimal mark a number's text can only be written with; none for a
// text that reads the same either way (1234), says two numbers (1,234) or
// is no number.
std::optional<DecimalMark> decimal_mark_of(std::string_view text);

// The rule for a cell among others whose numbers show `mark`: a text that
// says two numbers is read with it (1,234 a thousand and some beside
// 1,234.50, one and a bit beside 1,5 or 1.234,56); one written with the
// other mark alone stays Text.
Cell parse_shown_number_cell(std::string_view text, DecimalMark mark);

// The same rule where a convention decides what a comma means: a delimited
// file's, or that of a table's column. A comma that does not fit it (1,50 in a
// comma-separated file), and digits grouped by dots without a decimal comma
// (1.234 in a ";" file: a thousand or one?), keep the field as Text rather
// than change the number it says.
Cell parse_number_cell(std::string_view text, DecimalMark mark);

// A cell as a reader sees it: whole numbers below 10^15 as integers, other
// numbers as the shortest decimal that reads back, never with an exponent;
// Bool as TRUE or FALSE; dates in ISO 8601 (2024-03-15, 2024-03-15T12:00:00,
// 12:00:00).
std::string cell_to_text(const CellRef& cell);
std::string cell_to_text(const Cell& cell);
// The same, appended to `out` (no text of its own to allocate).
void append_cell_text(std::string& out, const CellRef& cell);

// The shortest decimal text that reads back as `v`, never with an exponent
// ("NaN", "inf", "-inf" for the values that have no digits).
std::string plain_decimal(double v);

}  // namespace velk
