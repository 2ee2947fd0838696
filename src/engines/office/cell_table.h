#pragma once
// Builds the rows of one workbook sheet from the cells a format reader finds,
// in any order, and holds the size limits every format shares: a sheet ends
// at 1,048,576 rows and 16,384 columns, and all sheets of one read together
// hold at most 20,000,000 cells and 256 MiB of cell text. Only cells with a
// value widen the used range, so runs of empty rows or cells, however long,
// cost nothing. Text is counted as cells are placed, so a short shared string
// repeated in millions of cells stops the read before it fills memory.
#include <cstdint>
#include <string>
#include <vector>

#include "core/result.h"
#include "engines/office/sheet.h"
#include "engines/office/sheet_dates.h"

namespace velk {

inline constexpr uint64_t kMaxSheetRows = 1'048'576;
inline constexpr uint64_t kMaxSheetColumns = 16'384;
inline constexpr uint64_t kMaxWorkbookCells = 20'000'000;
inline constexpr uint64_t kMaxWorkbookText = uint64_t(256) << 20;
// The reader's error text for a sheet beyond the limits.
inline constexpr const char* kSheetTooLarge = "the sheet is too large";

class SheetBuilder {
 public:
  // `cells_before`, `text_before`: what earlier sheets of the same read
  // already hold.
  explicit SheetBuilder(uint64_t cells_before = 0, uint64_t text_before = 0)
      : cells_before_(cells_before), text_before_(text_before) {}

  // Places a cell (zero-based row and column); a later cell at the same place
  // replaces an earlier one. Empty cells are skipped. False, and nothing
  // placed, when the sheet would pass the limits.
  [[nodiscard]] bool put(uint64_t row, uint64_t col, Cell cell);
  // Whether cells with values in rows first..last, up to column `col`, would
  // keep within the limits.
  bool fits(uint64_t first_row, uint64_t last_row, uint64_t col) const;
  // Whether `bytes` more of cell text keep within the text limit: readers
  // ask before they gather a long text or copy a cell many times.
  bool text_fits(uint64_t bytes) const { return bytes <= kMaxWorkbookText - text_before_ - text_; }

  // The kinds a reader reports, as the cell table turns them into cells.
  [[nodiscard]] bool put_number(uint64_t row, uint64_t col, double v) { return put(row, col, number_cell(v)); }
  [[nodiscard]] bool put_text(uint64_t row, uint64_t col, std::string s) {
    return put(row, col, text_cell(std::move(s)));
  }
  [[nodiscard]] bool put_bool(uint64_t row, uint64_t col, bool v) { return put(row, col, bool_cell(v)); }
  [[nodiscard]] bool put_error(uint64_t row, uint64_t col) { return put(row, col, text_cell("#ERROR")); }
  // A number shown through a number format of `style`: a date or time when
  // it is one (sheet_dates.h), else a Number; a date format's value that is
  // no date, and a span of time, keep their serial number as plain text.
  [[nodiscard]] bool put_shown_number(uint64_t row, uint64_t col, double v, DateStyle style, bool date1904) {
    if (style == DateStyle::None) return put_number(row, col, v);
    if (auto date = date_from_serial(v, style, date1904)) return put(row, col, date_cell(*date));
    return put(row, col, text_cell(plain_decimal(v)));
  }

  // What this sheet costs against the limit of all sheets: its built cells,
  // each leading row without cells counting as one.
  uint64_t cells() const;
  // The bytes of text this sheet's cells hold.
  uint64_t text_bytes() const { return text_; }
  // The rows: the rows above the used range without cells, then every row of
  // the range holding cells from column A to the range's last column.
  std::vector<SheetRow> finish() &&;

 private:
  uint64_t cost(uint64_t min_row, uint64_t max_row, uint64_t max_col) const;

  uint64_t cells_before_;
  uint64_t text_before_;
  uint64_t text_ = 0;
  std::vector<SheetRow> rows_;
  bool any_ = false;
  uint64_t min_row_ = 0, max_row_ = 0, max_col_ = 0;
};

}  // namespace velk
