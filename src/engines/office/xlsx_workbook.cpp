// Office Open XML workbooks (xlsx, xlsm, xlam): the workbook, its styles and
// shared strings read at open, each worksheet streamed when it is read.
#include <charconv>
#include <cstring>
#include <pugixml.hpp>

#include "engines/office/ooxml_escapes.h"
#include "engines/office/ooxml_package.h"
#include "engines/office/workbook.h"
#include "engines/office/xml_stream.h"

namespace velk {

namespace {

// Shared strings: each <si> is its <t> text, or the <t> texts of its runs;
// phonetic runs (<rPh>) are not part of the text.
class SharedStrings final : public XmlStream {
 public:
  // LocalOnly: the handlers get element names with any prefix removed, so "x:si" and "si" match
  // alike.
  SharedStrings() : XmlStream(Names::LocalOnly) {}
  // One entry per <si> in document order, so a cell's t="s" value indexes it directly;
  // load_shared_strings moves the list out once the parse ends.
  std::vector<std::string> strings;

 private:
  void on_start(std::string_view, std::string_view local, Attrs) override {
    if (local == "si") {
      // Checked before the entry is added, so the list never holds more than kMaxWorkbookCells
      // strings.
      if (strings.size() >= kMaxWorkbookCells) fail("the shared strings are too many");
      strings.emplace_back();
      in_si_ = true;
    } else if (local == "rPh") {
      // A counter rather than a flag, so nested phonetic runs keep their text out until the
      // outermost one closes.
      ++skip_;
    } else if (local == "t") {
      // A <t> counts only inside an <si> and outside every <rPh>; this covers the plain <si><t>
      // form and the <t> of each run, whose texts append to the same entry.
      in_t_ = in_si_ && skip_ == 0;
    }
  }
  void on_end(std::string_view, std::string_view local) override {
    if (local == "si") {
      in_si_ = false;
      // Decoding waits for the end of the <si>, when all of its text pieces have been joined; a
      // string for which has_ooxml_run is false is kept as it is.
      if (!strings.empty() && has_ooxml_run(strings.back())) strings.back() = decode_ooxml_escapes(strings.back());
    }
    else if (local == "rPh") --skip_;
    else if (local == "t") in_t_ = false;
  }
  void on_text(std::string_view s) override {
    if (!in_t_) return;
    // bytes_ adds up the text of all strings together, so the limit caps the whole part's text,
    // not one string's.
    bytes_ += s.size();
    if (bytes_ > kMaxWorkbookText) return fail("the shared strings are too large");
    // in_t_ is only true after an <si> opened, so strings.back() exists here.
    strings.back().append(s);
  }
  bool in_si_ = false, in_t_ = false;
  int skip_ = 0;
  size_t bytes_ = 0;
};

// "B12" -> column 1, row 11; false when it is no cell reference.
bool parse_reference(std::string_view ref, uint64_t& row, uint64_t& col) {
  // Letters are read only while uppercase and for at most four of them, in base 26 with A as 1:
  // "AB" gives 1*26+2 = 28, column 27.
  size_t i = 0;
  uint64_t c = 0;
  while (i < ref.size() && ref[i] >= 'A' && ref[i] <= 'Z' && i < 4) c = c * 26 + uint64_t(ref[i++] - 'A' + 1);
  uint64_t r = 0;
  const auto res = std::from_chars(ref.data() + i, ref.data() + ref.size(), r);
  // A lowercase or "$"-marked reference leaves c at 0, row 0 is refused, and a row too large for
  // uint64_t fails from_chars. "ABCDE1" reads four letters, then "E1" does not parse: false.
  if (c == 0 || res.ec != std::errc() || res.ptr != ref.data() + ref.size() || r == 0) return false;
  row = r - 1;
  col = c - 1;
  return true;
}

// True when all of s is one number. Leading spaces and plus signs and trailing spaces go first, as
// from_chars takes neither: " +2.5 " gives 2.5, "2.5x" gives false.
bool parse_double(std::string_view s, double& v) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '+')) s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// One worksheet part, cell by cell into the builder. Only local names
// matter here, so expat skips namespace processing.
class WorksheetParser final : public XmlStream {
 public:
  // The string and date-style lists are held by reference and must outlive the parser; read_sheet
  // passes members of the workbook.
  WorksheetParser(SheetBuilder& out, const std::vector<std::string>& strings, const std::vector<DateStyle>& dates,
                  bool date1904)
      : XmlStream(Names::LocalOnly), out_(out), strings_(strings), dates_(dates), date1904_(date1904) {}

 private:
  // The cell types of the t attribute; anything else is read as a number.
  enum class Type : uint8_t { Number, Shared, Text, Inline, Bool, Error, IsoDate };

  // A missing t attribute, and any value not listed below, means a number.
  static Type type_of(const char* t) {
    if (!t) return Type::Number;
    const std::string_view v = t;
    if (v == "s") return Type::Shared;
    if (v == "str") return Type::Text;
    if (v == "d") return Type::IsoDate;
    if (v == "inlineStr") return Type::Inline;
    if (v == "b") return Type::Bool;
    if (v == "e") return Type::Error;
    return Type::Number;
  }

  void on_start(std::string_view, std::string_view local, Attrs attrs) override {
    if (local == "c") {
      const char* r = attrs.get("r");
      uint64_t rr = row_;
      if (r) {
        if (!parse_reference(r, rr, col_)) return fail(std::string("a cell reference is not valid: ") + r);
        // A row change through a cell's r also moves next_row_, so a later <row> without r
        // continues after that row.
        if (rr != row_) row_ = rr, next_row_ = rr + 1;
      } else {
        // Without r the cell takes the column after the previous cell, counting from 0 after each
        // <row>.
        col_ = next_col_;
      }
      next_col_ = col_ + 1;
      type_ = type_of(attrs.get("t"));
      const char* s = attrs.get("s");
      style_ = 0;
      // An s that does not parse leaves style 0, as from_chars writes nothing on failure.
      if (s) std::from_chars(s, s + std::strlen(s), style_);
      value_.clear();
      in_cell_ = true;
      // has_value_ stays false for a cell with no <v> or inline <t>, so an empty <c/> places
      // nothing.
      has_value_ = false;
    } else if (local == "row") {
      const char* r = attrs.get("r");
      uint64_t n = 0;
      if (r) {
        const auto res = std::from_chars(r, r + std::strlen(r), n);
        if (res.ec != std::errc() || n == 0) return fail("a row number is not valid");
        row_ = n - 1;
      } else {
        // A <row> without r follows the previous one: after <row r="5">, index 4, an unnumbered
        // row becomes index 5.
        row_ = next_row_;
      }
      next_row_ = row_ + 1;
      next_col_ = 0;
    } else if (in_cell_ && (local == "v" || (local == "t" && type_ == Type::Inline))) {
      in_value_ = true;
      has_value_ = true;
    } else if (local == "rPh") {
      ++skip_;
    }
  }

  void on_end(std::string_view, std::string_view local) override {
    if (local == "v" || local == "t") {
      in_value_ = false;
    } else if (local == "rPh") {
      --skip_;
    } else if (local == "c" && in_cell_) {
      in_cell_ = false;
      // The cell goes to the builder at its end tag, once every piece of its value text has
      // arrived.
      if (has_value_) put_cell();
    }
  }

  void on_text(std::string_view s) override {
    if (!in_value_ || skip_ != 0) return;
    // Checked before appending, so value_ never grows past what the builder accepts as text.
    if (!out_.text_fits(value_.size() + s.size())) return fail(kSheetTooLarge);
    value_.append(s);
  }

  // Turns the collected text into one builder call by cell type; a bad shared index or number
  // fails at once, and any refusal from the builder becomes kSheetTooLarge at the end.
  void put_cell() {
    bool ok = true;
    switch (type_) {
      case Type::Shared: {
        uint64_t index = 0;
        const auto r = std::from_chars(value_.data(), value_.data() + value_.size(), index);
        // An empty or non-numeric value also fails from_chars and ends here.
        if (r.ec != std::errc() || index >= strings_.size()) return fail("a shared string index is not valid");
        ok = out_.put_text(row_, col_, strings_[index]);
        break;
      }
      // A copy: value_ keeps its room for the cells after it.
      case Type::Text:
      case Type::Inline: ok = out_.put_text(row_, col_, decode_ooxml_escapes(value_)); break;
      // A date written as ISO 8601 text, as OpenDocument writes them.
      case Type::IsoDate:
        if (auto date = parse_iso_date(value_)) ok = out_.put(row_, col_, date_cell(*date));
        else ok = out_.put_text(row_, col_, value_);
        break;
      // Only "0" and "false" are false; any other value, an empty one included, is true.
      case Type::Bool: ok = out_.put_bool(row_, col_, value_ != "0" && value_ != "false"); break;
      case Type::Error: ok = out_.put_error(row_, col_); break;
      case Type::Number: {
        double v = 0;
        // A number cell with an empty value places nothing and is no error.
        if (value_.empty()) return;
        // The message quotes at most the first 40 characters of the value.
        if (!parse_double(value_, v)) return fail("a number is not valid: " + value_.substr(0, 40));
        ok = out_.put_shown_number(row_, col_, v, date_style_at(dates_, style_), date1904_);
        break;
      }
    }
    if (!ok) fail(kSheetTooLarge);
  }

  SheetBuilder& out_;
  const std::vector<std::string>& strings_;
  const std::vector<DateStyle>& dates_;
  bool date1904_;
  // row_ and col_ are the zero-based position of the current cell; next_row_ and next_col_ are
  // where an unnumbered row or cell goes.
  uint64_t row_ = 0, next_row_ = 0, col_ = 0, next_col_ = 0;
  size_t style_ = 0;
  Type type_ = Type::Number;
  std::string value_;
  bool in_cell_ = false, in_value_ = false, has_value_ = false;
  int skip_ = 0;
};

class XlsxWorkbook final : public OoxmlWorkbook {
 public:
  using OoxmlWorkbook::OoxmlWorkbook;

  // A new parser for each call, so no worksheet state carries over from an earlier read; the final
  // feed with last set lets expat report a part cut short.
  Status read_sheet(size_t index, SheetBuilder& out) override {
    WorksheetParser parser(out, strings_, dates_, date1904_);
    // Each inflated piece goes straight to expat; an error from the sink also stops the ZIP
    // stream.
    VELK_TRY(zip_.stream(parts_.at(index), [&](std::string_view piece) { return parser.feed(piece, false); }));
    return parser.feed({}, true);
  }

 private:
  // Reads the workbook part whole, up to kSmallPartLimit bytes, and looks only at direct children
  // of its root element.
  Status list_sheets(const std::string& workbook, const Relationships& rels) override {
    VELK_TRY_ASSIGN(bytes, zip_.read(workbook, kSmallPartLimit));
    pugi::xml_document doc;
    if (!doc.load_buffer(bytes.data(), bytes.size())) return reader_error("the workbook part is not valid XML");
    for (auto node : doc.document_element().children()) {
      if (local_name(node.name()) == "workbookPr") {
        const std::string_view v = node.attribute("date1904").value();
        // Only "1" and "true" choose the 1904 date system; a missing attribute gives an empty
        // value and false.
        date1904_ = v == "1" || v == "true";
      }
      if (local_name(node.name()) != "sheets") continue;
      for (auto sheet : node.children()) {
        if (local_name(sheet.name()) != "sheet") continue;
        std::string id;
        // The relationship id is found by local name, so its prefix may be anything; when several
        // match, the last wins.
        for (auto a : sheet.attributes())
          if (local_name(a.name()) == "id") id = a.value();
        add_sheet(sheet.attribute("name").value(), id, rels);
      }
    }
    return {};
  }

  // strings_ is replaced only after the whole part parses; on any error the earlier list stays.
  Status load_shared_strings(const std::string& part) override {
    SharedStrings parser;
    VELK_TRY(zip_.stream(part, [&](std::string_view piece) { return parser.feed(piece, false); }));
    VELK_TRY(parser.feed({}, true));
    strings_ = std::move(parser.strings);
    return {};
  }

  Status load_styles(const std::string& part) override {
    VELK_TRY_ASSIGN(bytes, zip_.read(part, kSmallPartLimit));
    pugi::xml_document doc;
    if (!doc.load_buffer(bytes.data(), bytes.size())) return reader_error("the styles part is not valid XML");
    // codes maps a numFmtId to its own format code; a repeated id keeps the last code.
    std::map<unsigned, std::string> codes;
    std::vector<unsigned> formats;
    for (auto node : doc.document_element().children()) {
      const auto name = local_name(node.name());
      if (name == "numFmts") {
        for (auto f : node.children())
          codes[f.attribute("numFmtId").as_uint()] = f.attribute("formatCode").value();
      } else if (name == "cellXfs") {
        // A position in formats is the style number a cell's s attribute names; an xf without
        // numFmtId counts as format 0 through as_uint.
        for (auto xf : node.children()) formats.push_back(xf.attribute("numFmtId").as_uint());
      }
    }
    dates_ = date_styles(formats, codes);
    return {};
  }

};

}  // namespace

Result<std::unique_ptr<Workbook>> open_xlsx_workbook(const std::filesystem::path& path) {
  // xl/workbook.xml is passed as the name of the workbook part.
  return open_ooxml_workbook<XlsxWorkbook>(path, "xl/workbook.xml");
}

}  // namespace velk
