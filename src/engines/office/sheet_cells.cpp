/*
 * Packs one sheet's cells into four parallel stores and reads them back as CellRef views. Each
 * added cell appends one kind byte and one 8-byte value. A text's value is its offset in texts_,
 * where a LEB128 length comes before its bytes. row_starts_ holds each row's first cell index, so
 * a row ends where the next one starts, or at the last cell. cell() undoes the packing, and
 * cell_ref and owned_cell convert between owning Cells and views.
 */
#include "engines/office/sheet_cells.h"

#include <bit>

namespace velk {

namespace {

// The three date kinds get codes of their own, so a date's value holds only its day, its
// milliseconds, or both combined.
enum Kind : uint8_t { kEmpty, kText, kNumber, kBool, kDate, kDateTime, kTime };

constexpr int64_t kDayMs = 86'400'000;

// Rounds toward negative infinity, unlike plain division. For floor_div(-1, 86400000), q is 0 and
// the remainder -1 is nonzero with signs that differ, so the result is -1.
int64_t floor_div(int64_t a, int64_t b) {
  const int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

}  // namespace

CellRef cell_ref(const Cell& cell) {
  switch (cell.index()) {
    case 1: return CellRef(std::in_place_index<1>, std::string_view(std::get<1>(cell)));
    case 2: return CellRef(std::in_place_index<2>, std::get<2>(cell));
    case 3: return CellRef(std::in_place_index<3>, std::get<3>(cell));
    case 4: return CellRef(std::in_place_index<4>, std::get<4>(cell));
    default: return EmptyCell{};
  }
}

Cell owned_cell(const CellRef& cell) {
  switch (cell.index()) {
    case 1: return Cell(std::in_place_index<1>, std::string(std::get<1>(cell)));
    case 2: return Cell(std::in_place_index<2>, std::get<2>(cell));
    case 3: return Cell(std::in_place_index<3>, std::get<3>(cell));
    case 4: return Cell(std::in_place_index<4>, std::get<4>(cell));
    default: return EmptyCell{};
  }
}

bool operator==(const CellRef& a, const Cell& b) { return a == cell_ref(b); }

CellRef RowRef::iterator::operator*() const { return cells_->cell(at_); }

CellRef RowRef::operator[](size_t i) const { return cells_->cell(first_ + i); }

SheetRow RowRef::owned() const {
  SheetRow row;
  row.reserve(size());
  for (const CellRef& c : *this) row.push_back(owned_cell(c));
  return row;
}

bool RowRef::operator==(const SheetRow& row) const {
  if (row.size() != size()) return false;
  for (size_t i = 0; i < row.size(); ++i)
    if (!((*this)[i] == row[i])) return false;
  return true;
}

// Each row's cells are copied and then the row is swapped with an empty one, which frees its
// memory before the next row is taken.
SheetCells::SheetCells(std::vector<SheetRow>&& rows) {
  row_starts_.reserve(rows.size());
  for (auto& row : rows) {
    push_back(row);
    SheetRow().swap(row);
  }
  rows.clear();
  shrink_to_fit();
}

SheetCells::SheetCells(const std::vector<SheetRow>& rows) {
  row_starts_.reserve(rows.size());
  for (const auto& row : rows) push_back(row);
  shrink_to_fit();
}

SheetCells::SheetCells(std::initializer_list<SheetRow> rows) {
  for (const auto& row : rows) push_back(row);
}

RowRef SheetCells::operator[](size_t row) const { return RowRef(this, row_starts_[row], row_end(row)); }

void SheetCells::add_row() { row_starts_.push_back(kinds_.size()); }

void SheetCells::add_text(std::string_view text) {
  kinds_.push_back(kText);
  values_.push_back(texts_.size());
  // Writes seven bits per byte, low bits first, with the high bit set while more bytes follow. For
  // length 300, it writes 0xAC (44 with the high bit set) and then 0x02.
  for (uint64_t n = text.size();; n >>= 7) {
    const uint8_t low = n & 0x7F;
    if (n < 0x80) {
      texts_ += char(low);
      break;
    }
    texts_ += char(low | 0x80);
  }
  texts_.append(text);
}

void SheetCells::add(const CellRef& cell) {
  switch (cell.index()) {
    case 1: add_text(std::get<1>(cell)); return;
    case 2:
      kinds_.push_back(kNumber);
      values_.push_back(std::bit_cast<uint64_t>(std::get<2>(cell)));
      return;
    case 3:
      kinds_.push_back(kBool);
      values_.push_back(std::get<3>(cell) ? 1 : 0);
      return;
    case 4: {
      const DateCell& d = std::get<4>(cell);
      switch (d.kind) {
        case DateCell::Kind::Date:
          kinds_.push_back(kDate);
          values_.push_back(uint64_t(d.day));
          return;
        case DateCell::Kind::DateTime:
          kinds_.push_back(kDateTime);
          // Packs a date and time into one value. A day before 1970 makes the value negative; it
          // wraps through uint64_t here and returns through int64_t in cell(). For day -1 and ms
          // 1000, the value is -86399000.
          values_.push_back(uint64_t(d.day * kDayMs + int64_t(d.ms)));
          return;
        case DateCell::Kind::Time:
          kinds_.push_back(kTime);
          values_.push_back(d.ms);
          return;
      }
      return;
    }
    default:
      kinds_.push_back(kEmpty);
      values_.push_back(0);
  }
}

void SheetCells::add(const Cell& cell) { add(cell_ref(cell)); }

void SheetCells::push_back(const SheetRow& row) {
  add_row();
  for (const auto& c : row) add(c);
}

void SheetCells::reserve(size_t rows, size_t cells, size_t text) {
  row_starts_.reserve(rows);
  kinds_.reserve(cells);
  values_.reserve(cells);
  texts_.reserve(text);
}

namespace {
// Room given back only where it is worth a copy: a store reserved close to
// its size is not copied again.
template <typename Buffer>
void trim(Buffer& b) {
  // The rule is slack over a quarter of the size plus 4096. With size 10000, capacity 20000 has
  // slack 10000 > 6596 and is shrunk, while capacity 14000 has slack 4000 and is kept.
  if (b.capacity() - b.size() > b.size() / 4 + 4096) b.shrink_to_fit();
}
}  // namespace

void SheetCells::shrink_to_fit() {
  trim(row_starts_);
  trim(kinds_);
  trim(values_);
  trim(texts_);
}

CellRef SheetCells::cell(size_t i) const {
  const uint64_t v = values_[i];
  switch (kinds_[i]) {
    case kText: {
      size_t at = size_t(v);
      uint64_t n = 0;
      // Reads the LEB128 length written by add_text, then the text starts at the byte after it.
      for (int shift = 0;; shift += 7) {
        const auto b = uint8_t(texts_[at++]);
        n |= uint64_t(b & 0x7F) << shift;
        if (!(b & 0x80)) break;
      }
      return CellRef(std::in_place_index<1>, std::string_view(texts_).substr(at, size_t(n)));
    }
    case kNumber: return CellRef(std::in_place_index<2>, std::bit_cast<double>(v));
    case kBool: return CellRef(std::in_place_index<3>, v != 0);
    case kDate: return DateCell{DateCell::Kind::Date, int64_t(v), 0};
    case kDateTime: {
      const auto all = int64_t(v);
      // floor_div keeps the milliseconds in 0 to one day even for negative values. -86399000
      // splits into day -1 and 1000 ms.
      const int64_t day = floor_div(all, kDayMs);
      return DateCell{DateCell::Kind::DateTime, day, uint32_t(all - day * kDayMs)};
    }
    case kTime: return DateCell{DateCell::Kind::Time, 0, uint32_t(v)};
    default: return EmptyCell{};
  }
}

std::vector<SheetRow> SheetCells::owned() const {
  std::vector<SheetRow> rows;
  rows.reserve(size());
  for (const RowRef row : *this) rows.push_back(row.owned());
  return rows;
}

bool SheetCells::operator==(const SheetCells& other) const {
  if (size() != other.size() || cell_count() != other.cell_count()) return false;
  // Both stores hold the same number of cells by now, so equal row starts mean their rows break at
  // the same cells.
  if (row_starts_ != other.row_starts_) return false;
  for (size_t i = 0; i < kinds_.size(); ++i)
    if (cell(i) != other.cell(i)) return false;
  return true;
}

bool SheetCells::operator==(const std::vector<SheetRow>& rows) const {
  if (rows.size() != size()) return false;
  for (size_t r = 0; r < rows.size(); ++r)
    if (!((*this)[r] == rows[r])) return false;
  return true;
}

}  // namespace velk
