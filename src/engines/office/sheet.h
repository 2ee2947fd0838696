#pragma once
// A spreadsheet or an extracted table: named sheets of rows of cells. Made by
// the PDF table detector and the spreadsheet reader, written by the
// spreadsheet writers.
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace velk {

struct EmptyCell {
  bool operator==(const EmptyCell&) const = default;
};
// A date, a date with its time, or a time of day, as a workbook holds it
// (sheet_dates.h reads and writes them).
struct DateCell {
  enum class Kind : uint8_t { Date, DateTime, Time };
  Kind kind = Kind::Date;
  int64_t day = 0;  // days since 1970-01-01 (Date, DateTime)
  uint32_t ms = 0;  // milliseconds into the day (DateTime, Time)
  bool operator==(const DateCell&) const = default;
};
// Empty, Text, Number, Bool, Date, in this order.
using Cell = std::variant<EmptyCell, std::string, double, bool, DateCell>;
using SheetRow = std::vector<Cell>;

struct Sheet {
  std::string name;
  std::vector<SheetRow> rows;  // rows may differ in length; a row may be empty
};

inline Cell text_cell(std::string text) { return Cell(std::in_place_index<1>, std::move(text)); }
inline Cell number_cell(double v) { return Cell(std::in_place_index<2>, v); }
inline Cell bool_cell(bool v) { return Cell(std::in_place_index<3>, v); }
inline Cell date_cell(DateCell d) { return Cell(std::in_place_index<4>, d); }
inline bool is_empty_cell(const Cell& c) { return c.index() == 0; }

// The one rule by which a text becomes a cell: trimmed; commas dropped as
// thousands separators; plain decimals (no exponent, no leading zeros but
// "0." ...) of at most 15 significant digits, which a double holds exactly,
// become finite Numbers; blank gives Empty; everything else Text.
Cell parse_number_cell(std::string_view text);

// How a delimited file writes its numbers. Point: a comma only groups
// thousands (1,234.5); Comma (files separated by ";"): the comma is the
// decimal mark and a dot groups thousands (1.234,5).
enum class DecimalMark { Point, Comma };

// The same rule for a field of delimited text, where the file's convention
// decides what a comma means. A comma that does not fit it (1,50 in a
// comma-separated file), and digits grouped by dots without a decimal comma
// (1.234 in a ";" file: a thousand or one?), keep the field as Text rather
// than change the number it says.
Cell parse_number_cell(std::string_view text, DecimalMark mark);

// A cell as a reader sees it: whole numbers below 10^15 as integers, other
// numbers as the shortest decimal that reads back, never with an exponent;
// Bool as TRUE or FALSE; dates in ISO 8601 (2024-03-15, 2024-03-15T12:00:00,
// 12:00:00).
std::string cell_to_text(const Cell& cell);
// The same, appended to `out` (no text of its own to allocate).
void append_cell_text(std::string& out, const Cell& cell);

// The shortest decimal text that reads back as `v`, never with an exponent
// ("NaN", "inf", "-inf" for the values that have no digits).
std::string plain_decimal(double v);

}  // namespace velk
