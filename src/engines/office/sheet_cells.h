#pragma once
// The cells of one sheet, held compactly: a table of millions of short fields
// costs a few bytes a cell beside its text, not a variant and a string each.
// Every cell is a kind byte and an 8-byte value; texts sit one after another
// in one buffer, each behind its length; a row is where its cells start.
// Cells are added row by row and read back as CellRef values, whose texts
// are views into the buffer (valid while the store lives unchanged).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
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
// A cell as the store gives it back: the same kinds in the same order, its
// text a view.
using CellRef = std::variant<EmptyCell, std::string_view, double, bool, DateCell>;

CellRef cell_ref(const Cell& cell);
Cell owned_cell(const CellRef& cell);
bool operator==(const CellRef& a, const Cell& b);

class SheetCells;

// One row of a SheetCells.
class RowRef {
 public:
  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = CellRef;
    using difference_type = std::ptrdiff_t;
    using reference = CellRef;
    using pointer = void;
    iterator() = default;
    iterator(const SheetCells* cells, size_t at) : cells_(cells), at_(at) {}
    CellRef operator*() const;
    iterator& operator++() {
      ++at_;
      return *this;
    }
    iterator operator++(int) {
      iterator old = *this;
      ++at_;
      return old;
    }
    bool operator==(const iterator&) const = default;

   private:
    const SheetCells* cells_ = nullptr;
    size_t at_ = 0;
  };

  RowRef(const SheetCells* cells, size_t first, size_t last) : cells_(cells), first_(first), last_(last) {}
  size_t size() const { return last_ - first_; }
  bool empty() const { return first_ == last_; }
  CellRef operator[](size_t i) const;
  iterator begin() const { return {cells_, first_}; }
  iterator end() const { return {cells_, last_}; }
  // The cells from `from` on (none past the end).
  RowRef from(size_t from) const { return {cells_, std::min(first_ + from, last_), last_}; }
  SheetRow owned() const;
  bool operator==(const SheetRow& row) const;

 private:
  const SheetCells* cells_;
  size_t first_, last_;
};

class SheetCells {
 public:
  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = RowRef;
    using difference_type = std::ptrdiff_t;
    using reference = RowRef;
    using pointer = void;
    iterator() = default;
    iterator(const SheetCells* cells, size_t row) : cells_(cells), row_(row) {}
    RowRef operator*() const { return (*cells_)[row_]; }
    iterator& operator++() {
      ++row_;
      return *this;
    }
    iterator operator++(int) {
      iterator old = *this;
      ++row_;
      return old;
    }
    bool operator==(const iterator&) const = default;

   private:
    const SheetCells* cells_ = nullptr;
    size_t row_ = 0;
  };

  SheetCells() = default;
  // The rows as a reader built them; each row's memory is let go as it is taken.
  SheetCells(std::vector<SheetRow>&& rows);  // NOLINT: rows are cells
  SheetCells(const std::vector<SheetRow>& rows);  // NOLINT
  SheetCells(std::initializer_list<SheetRow> rows);

  // Rows.
  size_t size() const { return row_starts_.size(); }
  bool empty() const { return row_starts_.empty(); }
  RowRef operator[](size_t row) const;
  RowRef front() const { return (*this)[0]; }
  RowRef back() const { return (*this)[size() - 1]; }
  iterator begin() const { return {this, 0}; }
  iterator end() const { return {this, size()}; }
  // Cells of all rows.
  uint64_t cell_count() const { return kinds_.size(); }

  // Starts a new, empty row; cells are added to the last row.
  void add_row();
  void add(const Cell& cell);
  void add(const CellRef& cell);
  void add_text(std::string_view text);
  void push_back(const SheetRow& row);
  // Room for `rows` rows of `cells` cells in all and `text` bytes of text.
  void reserve(size_t rows, size_t cells = 0, size_t text = 0);
  void shrink_to_fit();

  std::vector<SheetRow> owned() const;
  bool operator==(const SheetCells& other) const;
  bool operator==(const std::vector<SheetRow>& rows) const;

 private:
  friend class RowRef;
  CellRef cell(size_t i) const;
  size_t row_end(size_t row) const { return row + 1 < row_starts_.size() ? row_starts_[row + 1] : kinds_.size(); }

  std::vector<uint64_t> row_starts_;  // the index of each row's first cell
  std::vector<uint8_t> kinds_;        // a cell's kind (DateCell kinds apart)
  std::vector<uint64_t> values_;      // a number's bits, a bool, a date, a text's place in texts_
  std::string texts_;                 // each text: its length (LEB128), then its bytes
};

}  // namespace velk
