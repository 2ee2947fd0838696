/*
 * SheetBuilder grows row vectors as cells arrive in any order. It tracks the used range (first
 * row, last row, last column) and the text bytes held, and checks both against the workbook limits
 * before it places a cell. finish then pads the range into a rectangle.
 */
#include "engines/office/cell_table.h"

#include <algorithm>

namespace velk {

uint64_t SheetBuilder::cost(uint64_t min_row, uint64_t max_row, uint64_t max_col) const {
  // Rows above the range count one each, and the range counts its whole rectangle: rows 2..4 up to
  // column 1 cost 2 + 3*2 = 8.
  return min_row + (max_row - min_row + 1) * (max_col + 1);
}

bool SheetBuilder::fits(uint64_t first_row, uint64_t last_row, uint64_t col) const {
  if (last_row >= kMaxSheetRows || col >= kMaxSheetColumns) return false;
  const uint64_t lo = any_ ? std::min(min_row_, first_row) : first_row;
  const uint64_t hi = any_ ? std::max(max_row_, last_row) : last_row;
  const uint64_t right = any_ ? std::max(max_col_, col) : col;
  // This is the range as widened by the new cells, so a lone far cell is charged for the whole
  // rectangle it opens.
  return cells_before_ + cost(lo, hi, right) <= kMaxWorkbookCells;
}

bool SheetBuilder::put(uint64_t row, uint64_t col, Cell cell) {
  // An empty cell succeeds without storing anything or widening the range.
  if (is_empty_cell(cell)) return true;
  if (!fits(row, row, col)) return false;
  const auto* text = std::get_if<std::string>(&cell);
  // Every check comes before any state changes, so a refused cell leaves the builder as it was.
  if (text && !text_fits(text->size())) return false;
  if (!any_) {
    min_row_ = max_row_ = row;
    max_col_ = col;
    any_ = true;
  } else {
    min_row_ = std::min(min_row_, row);
    max_row_ = std::max(max_row_, row);
    max_col_ = std::max(max_col_, col);
  }
  // Rows between the placed ones stay empty vectors until finish.
  if (rows_.size() <= row) rows_.resize(row + 1);
  SheetRow& r = rows_[row];
  if (r.size() <= col) {
    // Rows tend to share a width: the first cell of a row makes room for it.
    if (r.capacity() <= col) r.reserve(std::max<size_t>(col + 1, max_col_ + 1));
    r.resize(col + 1);
  }
  // A replaced cell's text no longer counts.
  if (const auto* old = std::get_if<std::string>(&r[col])) text_ -= old->size();
  if (text) text_ += text->size();
  r[col] = std::move(cell);
  return true;
}

uint64_t SheetBuilder::cells() const { return any_ ? cost(min_row_, max_row_, max_col_) : 0; }

std::vector<SheetRow> SheetBuilder::finish() && {
  if (!any_) return {};
  // Pads each row of the range to the same width. Rows above min_row_ stay empty.
  for (uint64_t r = min_row_; r <= max_row_; ++r) rows_[r].resize(max_col_ + 1);
  return std::move(rows_);
}

}  // namespace velk
