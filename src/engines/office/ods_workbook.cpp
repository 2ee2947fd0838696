// OpenDocument spreadsheets: content.xml streamed once to list the tables,
// then once per table read, skipping the others.
#include <algorithm>
#include <charconv>
#include <cstring>

#include "engines/office/sheet_dates.h"
#include "engines/office/workbook.h"
#include "engines/office/xml_stream.h"
#include "engines/office/zip_reader.h"

namespace velk {

namespace {

// Markers looked for inside the namespace string each element arrives with; is() matches when the
// marker occurs anywhere in it.
constexpr std::string_view kOffice = ":office:";
constexpr std::string_view kTable = ":table:";
constexpr std::string_view kText = ":text:";
constexpr const char* kContent = "content.xml";
// Repeat counts are clamped here: far past any sheet's edge, far from overflow.
constexpr uint64_t kRepeatCap = uint64_t(1) << 32;

bool is(std::string_view ns, std::string_view kind) { return ns.find(kind) != std::string_view::npos; }

// Absent, unparsable, negative or zero text gives 1, a value past uint64 gives kRepeatCap, and
// others are clamped to it; from_chars stops at the first non-digit, so "12x" gives 12.
uint64_t repeat_count(const char* text) {
  if (!text) return 1;
  uint64_t n = 0;
  const auto r = std::from_chars(text, text + std::strlen(text), n);
  if (r.ec == std::errc::result_out_of_range) return kRepeatCap;
  if (r.ec != std::errc() || n == 0) return 1;
  return std::min(n, kRepeatCap);
}

// The tables directly inside office:spreadsheet, counted; subclasses see
// the elements inside the table they want.
class TableWalker : public XmlStream {
 protected:
  // Called for elements inside a top table, with its index.
  virtual void table_start(size_t, std::string_view, std::string_view, Attrs) {}
  virtual void table_end(size_t, std::string_view, std::string_view) {}
  virtual void table_text(size_t, std::string_view) {}
  virtual void table_opened(size_t, Attrs) {}
  virtual void table_closed(size_t) {}

 private:
  // Once inside a top table, every start, a nested table's included, goes to table_start under
  // that table's index. A spreadsheet inside another is ignored, and a table counts only as the
  // spreadsheet's direct child, e.g. spreadsheet at depth 3, table at depth 4.
  void on_start(std::string_view ns, std::string_view local, Attrs attrs) override {
    ++depth_;
    if (table_depth_) return table_start(index_, ns, local, attrs);
    if (is(ns, kOffice) && local == "spreadsheet" && !sheet_depth_) {
      sheet_depth_ = depth_;
    } else if (sheet_depth_ && depth_ == sheet_depth_ + 1 && is(ns, kTable) && local == "table") {
      table_depth_ = depth_;
      table_opened(index_, attrs);
    }
  }
  // The table's own end is not passed to table_end; table_closed gets the index before it grows.
  // depth_ drops last so the comparisons see the closing element's own depth.
  void on_end(std::string_view ns, std::string_view local) override {
    if (table_depth_ == depth_) {
      table_depth_ = 0;
      table_closed(index_++);
    } else if (table_depth_) {
      table_end(index_, ns, local);
    } else if (sheet_depth_ == depth_) {
      sheet_depth_ = 0;
    }
    --depth_;
  }
  void on_text(std::string_view s) override {
    if (table_depth_) table_text(index_, s);
  }

  // A depth of 0 means not inside; index_ counts the top tables closed so far.
  size_t depth_ = 0, sheet_depth_ = 0, table_depth_ = 0, index_ = 0;
};

class TableNames final : public TableWalker {
 public:
  std::vector<std::string> names;

 private:
  // A table without table:name still gets an empty entry, so names stay aligned with the indexes
  // TableCells counts.
  void table_opened(size_t, Attrs attrs) override {
    const char* name = attrs.get("name", kTable);
    names.emplace_back(name ? name : "");
  }
};

class TableCells final : public TableWalker {
 public:
  TableCells(size_t wanted, SheetBuilder& out) : wanted_(wanted), out_(out) {}

 private:
  // cell_depth_ is 1 at the cell element and grows with each element inside it; all within an
  // office:annotation is skipped. A second or later paragraph first adds a line break, and text:s
  // adds its count of spaces, at most 1024.
  void table_start(size_t index, std::string_view ns, std::string_view local, Attrs attrs) override {
    if (index != wanted_) return;
    if (cell_depth_) {
      ++cell_depth_;
      if (annotation_depth_) return;
      if (is(ns, kOffice) && local == "annotation") {
        annotation_depth_ = cell_depth_;
      } else if (is(ns, kText)) {
        if (local == "p" || local == "h") {
          if (paragraphs_++) add_text("\n");
          ++in_paragraph_;
        } else if (local == "s") {
          add_text(std::string(std::min<uint64_t>(repeat_count(attrs.get("c", kText)), 1024), ' '));
        } else if (local == "tab") {
          add_text("\t");
        } else if (local == "line-break") {
          add_text("\n");
        }
      }
      return;
    }
    // A row start resets the column and gathered cells; a cell start reads its repeat and value,
    // its text gathered until it closes.
    if (!is(ns, kTable)) return;
    if (local == "table-row") {
      row_repeat_ = repeat_count(attrs.get("number-rows-repeated", kTable));
      col_ = 0;
      row_cells_.clear();
      row_text_ = 0;
    } else if (local == "table-cell" || local == "covered-table-cell") {
      cell_depth_ = 1;
      annotation_depth_ = 0;
      col_repeat_ = repeat_count(attrs.get("number-columns-repeated", kTable));
      text_.clear();
      paragraphs_ = 0;
      in_paragraph_ = 0;
      value_ = cell_value(attrs);
    }
  }

  // The annotation's own end clears annotation_depth_ before the paragraph check; closing the cell
  // element brings cell_depth_ to 0 and places the cell.
  void table_end(size_t index, std::string_view ns, std::string_view local) override {
    if (index != wanted_) return;
    if (cell_depth_) {
      if (annotation_depth_ == cell_depth_) annotation_depth_ = 0;
      if (!annotation_depth_ && is(ns, kText) && (local == "p" || local == "h") && in_paragraph_) --in_paragraph_;
      if (--cell_depth_ == 0) end_cell();
      return;
    }
    if (is(ns, kTable) && local == "table-row") end_row();
  }

  void table_text(size_t index, std::string_view s) override {
    if (index == wanted_ && cell_depth_ && !annotation_depth_ && in_paragraph_) add_text(s);
  }

  // A cell's text grows within what the sheet may still hold.
  void add_text(std::string_view s) {
    // The limit covers text already placed in this row plus this cell's; on failure the piece is
    // not appended.
    if (!out_.text_fits(row_text_ + text_.size() + s.size())) return fail(kSheetTooLarge);
    text_.append(s);
  }

  // Nothing after the wanted table is needed, so the walk stops there.
  void table_closed(size_t index) override {
    if (index == wanted_) stop();
  }

  // What the cell's attributes say; a Text cell without string-value takes
  // its paragraphs.
  std::optional<Cell> cell_value(Attrs attrs) {
    // A calcext error type wins over the office value type. No value type at all gives no value,
    // so end_cell only moves the column on.
    const char* calc_type = attrs.get("value-type", "calcext");
    if (calc_type && std::strcmp(calc_type, "error") == 0) return text_cell("#ERROR");
    const char* type = attrs.get("value-type", kOffice);
    if (!type) return std::nullopt;
    const std::string_view t = type;
    if (t == "float" || t == "percentage" || t == "currency") {
      const char* v = attrs.get("value", kOffice);
      double d = 0;
      if (!v || std::from_chars(v, v + std::strlen(v), d).ec != std::errc()) {
        fail("a number is not valid");
        return std::nullopt;
      }
      return number_cell(d);
    }
    // Dates and times of day as every workbook's are; other texts as written.
    if (t == "date" || t == "time") {
      // A date or time that does not parse keeps its raw attribute text; a missing attribute gives
      // an empty text cell.
      const char* v = attrs.get(t == "date" ? "date-value" : "time-value", kOffice);
      const std::string_view text = v ? v : "";
      if (auto date = t == "date" ? parse_iso_date(text) : parse_iso_duration(text)) return date_cell(*date);
      return text_cell(std::string(text));
    }
    if (t == "boolean") {
      const char* v = attrs.get("boolean-value", kOffice);
      // Only the exact value "true" is true.
      return bool_cell(v && std::strcmp(v, "true") == 0);
    }
    if (const char* v = attrs.get("string-value", kOffice)) return text_cell(v);
    // EmptyCell stands for "take the paragraphs"; end_cell swaps in the gathered text.
    return std::optional<Cell>(EmptyCell{});  // string: the paragraphs, at the end
  }

  void end_cell() {
    std::optional<Cell> cell = std::move(value_);
    if (cell && is_empty_cell(*cell)) cell = text_cell(std::move(text_));
    if (cell) {
      // Example: col_ 2 with a repeat of 3 places the cell at columns 2, 3 and 4, and a 5-byte
      // text adds 15 to row_text_.
      const uint64_t last = col_ + col_repeat_ - 1;
      if (last >= kMaxSheetColumns) return fail(kSheetTooLarge);
      // The copies' text is judged before any is made.
      const auto* text = std::get_if<std::string>(&*cell);
      if (text) {
        row_text_ += text->size() * col_repeat_;
        if (!out_.text_fits(row_text_)) return fail(kSheetTooLarge);
      }
      for (uint64_t c = col_; c <= last; ++c) row_cells_.emplace_back(c, *cell);
    }
    // A cell without a value still advances col_ by its repeat.
    col_ = std::min(col_ + col_repeat_, kRepeatCap);
  }

  void end_row() {
    if (!row_cells_.empty()) {
      uint64_t right = 0;
      for (const auto& [c, cell] : row_cells_) right = std::max(right, c);
      // Example: row_ 10, repeat 2 and 7 text bytes checks rows 10 to 11 and 14 bytes before
      // writing either copy.
      if (!out_.fits(row_, row_ + row_repeat_ - 1, right) || !out_.text_fits(row_text_ * row_repeat_))
        return fail(kSheetTooLarge);
      for (uint64_t r = row_; r < row_ + row_repeat_; ++r)
        for (const auto& [c, cell] : row_cells_)
          if (!out_.put(r, c, cell)) return fail(kSheetTooLarge);
    }
    // Rows with no placed cells write nothing but still advance row_, so long runs of repeated
    // empty rows cost nothing.
    row_ = std::min(row_ + row_repeat_, kRepeatCap);
  }

  size_t wanted_;
  SheetBuilder& out_;
  uint64_t row_ = 0, row_repeat_ = 1, col_ = 0, col_repeat_ = 1;
  uint64_t row_text_ = 0;  // text bytes of the row's cells so far
  size_t cell_depth_ = 0, annotation_depth_ = 0, paragraphs_ = 0, in_paragraph_ = 0;
  std::optional<Cell> value_;
  std::string text_;
  // Column and value of each of the row's cells, written once per repeated row when it ends.
  std::vector<std::pair<uint64_t, Cell>> row_cells_;
};

Status stream_content(const ZipReader& zip, XmlStream& parser) {
  // A zip error returns before the closing empty feed that marks the input complete.
  VELK_TRY(zip.stream(kContent, [&](std::string_view piece) { return parser.feed(piece, false); }));
  return parser.feed({}, true);
}

class OdsWorkbook final : public Workbook {
 public:
  OdsWorkbook(ZipReader zip, std::vector<std::string> names) : zip_(std::move(zip)), names_(std::move(names)) {}
  const std::vector<std::string>& sheet_names() const override { return names_; }
  // Each call streams content.xml again from the start; an index no table has puts nothing into
  // out.
  Status read_sheet(size_t index, SheetBuilder& out) override {
    TableCells parser(index, out);
    return stream_content(zip_, parser);
  }

 private:
  ZipReader zip_;
  std::vector<std::string> names_;
};

}  // namespace

Result<std::unique_ptr<Workbook>> open_ods_workbook(const std::filesystem::path& path) {
  VELK_TRY_ASSIGN(zip, ZipReader::open(path));
  if (!zip.has(kContent)) return reader_error("the package holds no content.xml");
  TableNames names;
  // This first pass only collects table names; cells are read per sheet later.
  VELK_TRY(stream_content(zip, names));
  return std::unique_ptr<Workbook>(std::make_unique<OdsWorkbook>(std::move(zip), std::move(names.names)));
}

}  // namespace velk
