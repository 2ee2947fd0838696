#include "engines/office/sheet_writers.h"

#include <fcntl.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <span>
#include <fmt/format.h>

#include "core/published_outputs.h"
#include "core/temp_file.h"
#include "core/text_rules.h"
#include "core/work_dir.h"
#include "engines/office/ooxml_escapes.h"
#include "engines/office/sheet_dates.h"
#include "engines/office/zip_writer.h"

namespace velk {
namespace fs = std::filesystem;

namespace {

constexpr size_t kXlsxMaxRows = 1'048'576;  // rows and columns of one worksheet
constexpr size_t kXlsxMaxCols = 16'384;
constexpr size_t kSheetNameMax = 31;
// A printed column shows texts up to this many characters on one line.
constexpr size_t kPrintTextChars = 50;

// Dates need a data style to show as dates: without one a spreadsheet shows
// the day's number. The three cell styles, with their data styles, go into
// "content.xml" of a workbook that holds dates.
constexpr const char* kOdsDateStyle = "ce-date";
constexpr const char* kOdsDateTimeStyle = "ce-date-time";
constexpr const char* kOdsTimeStyle = "ce-time";
// A text of several lines wraps, as a spreadsheet program sets such a cell.
constexpr const char* kOdsWrapStyle = "ce-wrap";
constexpr std::string_view kOdsStyleNamespaces =
    " xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\""
    " xmlns:number=\"urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0\""
    " xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\"";
constexpr std::string_view kOdsDateStyles =
    "<number:date-style style:name=\"N-date\"><number:year number:style=\"long\"/><number:text>-</number:text>"
    "<number:month number:style=\"long\"/><number:text>-</number:text><number:day number:style=\"long\"/>"
    "</number:date-style>"
    "<number:date-style style:name=\"N-date-time\"><number:year number:style=\"long\"/><number:text>-</number:text>"
    "<number:month number:style=\"long\"/><number:text>-</number:text><number:day number:style=\"long\"/>"
    "<number:text> </number:text><number:hours number:style=\"long\"/><number:text>:</number:text>"
    "<number:minutes number:style=\"long\"/><number:text>:</number:text><number:seconds number:style=\"long\"/>"
    "</number:date-style>"
    "<number:time-style style:name=\"N-time\"><number:hours number:style=\"long\"/><number:text>:</number:text>"
    "<number:minutes number:style=\"long\"/><number:text>:</number:text><number:seconds number:style=\"long\"/>"
    "</number:time-style>"
    "<style:style style:name=\"ce-date\" style:family=\"table-cell\" style:data-style-name=\"N-date\"/>"
    "<style:style style:name=\"ce-date-time\" style:family=\"table-cell\" style:data-style-name=\"N-date-time\"/>"
    "<style:style style:name=\"ce-time\" style:family=\"table-cell\" style:data-style-name=\"N-time\"/>";
constexpr std::string_view kOdsWrapStyles =
    "<style:style style:name=\"ce-wrap\" style:family=\"table-cell\">"
    "<style:table-cell-properties fo:wrap-option=\"wrap\"/></style:style>";

constexpr std::string_view kOdsMimetype = "application/vnd.oasis.opendocument.spreadsheet";
constexpr std::string_view kOdsManifest =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><manifest:manifest "
    "xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" manifest:version=\"1.2\">"
    "<manifest:file-entry manifest:full-path=\"/\" manifest:version=\"1.2\" "
    "manifest:media-type=\"application/vnd.oasis.opendocument.spreadsheet\"/>"
    "<manifest:file-entry manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\"/>"
    "</manifest:manifest>";

uint64_t cell_total(const std::vector<Sheet>& sheets) {
  uint64_t n = 0;
  for (const auto& s : sheets) n += s.rows.cell_count();
  return n;
}

Status check_cell_cap(const std::vector<Sheet>& sheets) {
  const uint64_t total = cell_total(sheets);
  if (total > kSheetCellCap)
    return AppError::unsupported_file(
        fmt::format("this spreadsheet is too big ({} cells; up to {})", total, kSheetCellCap));
  return {};
}

bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto low = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (low(a[i]) != low(b[i])) return false;
  }
  return true;
}

std::string from_u32(std::u32string_view s) {
  std::string out;
  for (char32_t c : s) append_utf8(out, c);
  return out;
}

// A buffered file writer of 8 KiB that keeps the first error.
class CsvOut {
 public:
  explicit CsvOut(int fd) : fd_(fd) {}
  ~CsvOut() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool put(std::string_view s) {
    for (;;) {
      const size_t room = sizeof buf_ - used_;
      const size_t n = std::min(room, s.size());
      std::memcpy(buf_ + used_, s.data(), n);
      used_ += n;
      s.remove_prefix(n);
      if (s.empty()) return true;
      if (!drain()) return false;
    }
  }
  bool drain() {
    size_t done = 0;
    while (done < used_) {
      const ssize_t w = ::write(fd_, buf_ + done, used_ - done);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        errno_ = w < 0 ? errno : EIO;
        return false;
      }
      done += size_t(w);
    }
    used_ = 0;
    return true;
  }
  int error() const { return errno_; }
  Status close() {
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return AppError::io(errno);
    return {};
  }

 private:
  int fd_;
  char buf_[8192];
  size_t used_ = 0;
  int errno_ = 0;
};

void csv_field(std::string& record, std::string_view field) {
  if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
    record += field;
    return;
  }
  record += '"';
  for (char c : field) {
    if (c == '"') record += '"';
    record += c;
  }
  record += '"';
}

Result<fs::path> publish_csv(const SheetCells& rows, const fs::path& out_dir, const OutputStem& base) {
  TempFile part(out_dir, base);
  VELK_TRY(write_csv(rows, part.path()));
  return move_to_unique_output(std::move(part), out_dir, base, "csv");
}

Result<std::vector<fs::path>> write_csv_files(const std::vector<Sheet>& sheets, const fs::path& out_dir,
                                              const std::string& stem) {
  if (sheets.size() == 1) {
    VELK_TRY_ASSIGN(path, publish_csv(sheets.front().rows, out_dir, stem));
    return std::vector<fs::path>{std::move(path)};
  }
  const auto names = sanitize_sheet_name(sheets);
  PublishedOutputs out;  // taken back when a later sheet fails
  for (size_t i = 0; i < sheets.size(); ++i) {
    VELK_TRY_ASSIGN(path, publish_csv(sheets[i].rows, out_dir, OutputStem{stem, " - " + names[i]}));
    out.hold(std::move(path));
  }
  return std::move(out).keep();
}

Result<std::vector<fs::path>> write_ods_file(const std::vector<Sheet>& sheets, const fs::path& out_dir,
                                             const std::string& stem) {
  VELK_TRY(check_cell_cap(sheets));
  TempFile part(out_dir, stem);
  VELK_TRY(write_ods_package(sheets, part.path()));
  VELK_TRY_ASSIGN(path, move_to_unique_output(std::move(part), out_dir, stem, "ods"));
  return std::vector<fs::path>{std::move(path)};
}

struct WorkbookCloser {
  void operator()(lxw_workbook* wb) const {
    if (wb) workbook_close(wb);
  }
};

AppError excel_error(const char* text) { return AppError::message(fmt::format("could not write the Excel file: {}", text)); }
AppError excel_error(lxw_error e) { return excel_error(lxw_strerror(e)); }

// The number formats dates are shown with, one per kind, made once per workbook.
struct DateFormats {
  lxw_format* date = nullptr;
  lxw_format* date_time = nullptr;
  lxw_format* time = nullptr;

  explicit DateFormats(lxw_workbook* wb) {
    for (auto [format, code] : {std::pair{&date, "yyyy-mm-dd"}, {&date_time, "yyyy-mm-dd hh:mm:ss"},
                                {&time, "hh:mm:ss"}}) {
      *format = workbook_add_format(wb);
      if (*format) format_set_num_format(*format, code);
    }
  }
  lxw_format* of(DateCell::Kind kind) const {
    return kind == DateCell::Kind::Date ? date : kind == DateCell::Kind::Time ? time : date_time;
  }
};

// A date as a number shown as a date; a day before 1900, which Excel cannot
// count, as its ISO text.
lxw_error write_xlsx_date(lxw_worksheet* ws, lxw_row_t r, lxw_col_t c, const DateCell& date,
                          const DateFormats& formats) {
  if (const auto serial = serial_1900(date)) return worksheet_write_number(ws, r, c, *serial, formats.of(date.kind));
  return worksheet_write_string(ws, r, c, iso_date(date).c_str(), nullptr);
}

// One worksheet: the rows [first, last) and the columns from `column` on
// (as many as a worksheet holds) of a sheet. A sheet longer or wider than a
// worksheet goes on in further worksheets.
struct XlsxPiece {
  const Sheet* sheet;
  size_t first, last, column;
};

Status write_xlsx_sheet(lxw_workbook* wb, const XlsxPiece& piece, const std::string& name, const DateFormats& formats) {
  if (lxw_error e = workbook_validate_sheet_name(wb, name.c_str()); e != LXW_NO_ERROR) return excel_error(e);
  lxw_worksheet* ws = workbook_add_worksheet(wb, name.c_str());
  if (!ws) return excel_error("the worksheet could not be added");
  std::vector<size_t> widths;  // characters of the longest text, per column
  std::string text;            // a cell's text, ended by NUL for the writer
  for (size_t r = 0; r < piece.last - piece.first; ++r) {
    const RowRef row = piece.sheet->rows[piece.first + r].from(piece.column);
    const size_t cols = std::min(row.size(), kXlsxMaxCols);
    if (widths.size() < cols) widths.resize(cols, 0);
    for (size_t c = 0; c < cols; ++c) {
      const CellRef cell = row[c];
      lxw_error e = LXW_NO_ERROR;
      switch (cell.index()) {
        case 1: {
          // The writer escapes control characters as _xHHHH_ but not such
          // runs the text already holds, which a reader would decode. It
          // takes the text up to a NUL, which no cell of XML holds: the
          // NULs go, as in the other formats, and the text after them stays.
          const std::string_view given = std::get<1>(cell);
          if (has_ooxml_run(given)) text = escape_ooxml_runs(given);
          else text.assign(given);
          std::erase(text, '\0');
          e = worksheet_write_string(ws, lxw_row_t(r), lxw_col_t(c), text.c_str(), nullptr);
          break;
        }
        case 2: e = worksheet_write_number(ws, lxw_row_t(r), lxw_col_t(c), std::get<2>(cell), nullptr); break;
        case 3: e = worksheet_write_boolean(ws, lxw_row_t(r), lxw_col_t(c), std::get<3>(cell) ? 1 : 0, nullptr); break;
        case 4: e = write_xlsx_date(ws, lxw_row_t(r), lxw_col_t(c), std::get<4>(cell), formats); break;
        default: break;
      }
      if (e != LXW_NO_ERROR) return excel_error(e);
      if (cell.index() == 1) widths[c] = std::max(widths[c], char_count(std::get<1>(cell)));
      else if (cell.index() != 0) widths[c] = std::max(widths[c], char_count(cell_to_text(cell)));
    }
  }
  for (size_t c = 0; c < widths.size(); ++c) {
    const double width = double(std::clamp<size_t>(widths[c] + 2, 6, 60));
    if (lxw_error e = worksheet_set_column(ws, lxw_col_t(c), lxw_col_t(c), width, nullptr); e != LXW_NO_ERROR)
      return excel_error(e);
  }
  return {};
}

// The worksheets the sheets fill: a sheet of more rows or columns than one
// worksheet holds goes on in further worksheets named after it ("Data",
// "Data (2)", ...: the rows first, then the columns past the last one), so
// no cell is lost.
std::pair<std::vector<XlsxPiece>, std::vector<std::string>> xlsx_pieces(const std::vector<Sheet>& sheets) {
  std::vector<XlsxPiece> pieces;
  std::vector<Sheet> named;  // the names alone, for sanitize_sheet_name
  for (const auto& sheet : sheets) {
    size_t widest = 0;
    for (const RowRef row : sheet.rows) widest = std::max(widest, row.size());
    size_t n = 1;
    for (size_t column = 0; column == 0 || column < widest; column += kXlsxMaxCols) {
      for (size_t first = 0; first == 0 || first < sheet.rows.size(); first += kXlsxMaxRows) {
        pieces.push_back({&sheet, first, std::min(sheet.rows.size(), first + kXlsxMaxRows), column});
        named.push_back({n == 1 ? sheet.name : fmt::format("{} ({})", sheet.name, n), {}});
        ++n;
      }
    }
  }
  return {std::move(pieces), sanitize_sheet_name(named)};
}

Result<std::vector<fs::path>> write_xlsx_file(const std::vector<Sheet>& sheets, const fs::path& out_dir,
                                              const std::string& stem) {
  TempFile part(out_dir, stem);
  VELK_TRY(check_cell_cap(sheets));
  const auto [pieces, names] = xlsx_pieces(sheets);
  // Rows go out in order, so each sheet streams to a temporary file instead
  // of living in memory.
  lxw_workbook_options options{};
  options.constant_memory = LXW_TRUE;
  std::unique_ptr<lxw_workbook, WorkbookCloser> wb(workbook_new_opt(part.path().c_str(), &options));
  if (!wb) return excel_error("the workbook could not be created");
  const DateFormats formats(wb.get());
  if (!formats.date || !formats.date_time || !formats.time) return excel_error("the date formats could not be added");
  for (size_t i = 0; i < pieces.size(); ++i) VELK_TRY(write_xlsx_sheet(wb.get(), pieces[i], names[i], formats));
  const lxw_error closed = workbook_close(wb.release());
  if (closed != LXW_NO_ERROR) return excel_error(closed);
  VELK_TRY_ASSIGN(path, move_to_unique_output(std::move(part), out_dir, stem, "xlsx"));
  return std::vector<fs::path>{std::move(path)};
}

bool has_line_break(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

// A text cell's paragraphs keep every character: OpenDocument folds white
// space in character data, so tabs and runs of spaces are elements, and each
// line is a paragraph of its own (a spreadsheet draws a line-break element
// inside one paragraph as nothing).
void ods_text(std::string& out, std::string_view text) {
  bool after_space = true;  // a leading space would be dropped too
  char32_t previous = 0;
  for (char32_t c : code_points(text)) {
    if (c == '\n' && previous == '\r') {
      previous = c;
      continue;
    }
    previous = c;
    if (c == '\n' || c == '\r') out += "</text:p><text:p>";
    else if (c == '\t') out += "<text:tab/>";
    else if (c == ' ' && after_space) out += "<text:s/>";
    else xml_escape_char(out, c);
    after_space = c == ' ' || c == '\n' || c == '\r' || c == '\t';
  }
}

// `fits`: characters a line of the cell's column shows, beyond which a
// printed text wraps (0: no limit).
void ods_cell(std::string& out, const CellRef& cell, size_t fits = 0) {
  switch (cell.index()) {
    case 1:
      out += "<table:table-cell";
      if (has_line_break(std::get<1>(cell)) || (fits > 0 && char_count(std::get<1>(cell)) > fits))
        out += fmt::format(" table:style-name=\"{}\"", kOdsWrapStyle);
      out += " office:value-type=\"string\"><text:p>";
      ods_text(out, std::get<1>(cell));
      out += "</text:p></table:table-cell>";
      break;
    case 2:
      out += fmt::format("<table:table-cell office:value-type=\"float\" office:value=\"{}\"><text:p>{}</text:p></table:table-cell>",
                         plain_decimal(std::get<2>(cell)), cell_to_text(cell));
      break;
    case 3: {
      const bool v = std::get<3>(cell);
      out += fmt::format("<table:table-cell office:value-type=\"boolean\" office:boolean-value=\"{}\"><text:p>{}</text:p></table:table-cell>",
                         v ? "true" : "false", v ? "TRUE" : "FALSE");
      break;
    }
    case 4: {
      // Shown through the data styles of ods_date_styles.
      const DateCell& date = std::get<4>(cell);
      const std::string text = iso_date(date);
      if (date.kind == DateCell::Kind::Time)
        out += fmt::format("<table:table-cell table:style-name=\"{}\" office:value-type=\"time\" "
                           "office:time-value=\"{}\"><text:p>{}</text:p></table:table-cell>",
                           kOdsTimeStyle, iso_duration(date), text);
      else
        out += fmt::format("<table:table-cell table:style-name=\"{}\" office:value-type=\"date\" "
                           "office:date-value=\"{}\"><text:p>{}</text:p></table:table-cell>",
                           date.kind == DateCell::Kind::Date ? kOdsDateStyle : kOdsDateTimeStyle, text, text);
      break;
    }
    default: out += "<table:table-cell/>";
  }
}

// The content.xml of the sheets, handed to `put` in pieces of about a MiB;
// false when `put` failed.
bool stream_ods_content(const std::vector<Sheet>& sheets, OdsLayout layout,
                        const std::function<bool(std::string_view)>& put);

template <typename Pred>
bool holds_cell(const std::vector<Sheet>& sheets, Pred pred) {
  for (const auto& s : sheets)
    for (const RowRef r : s.rows)
      for (const CellRef c : r)
        if (pred(c)) return true;
  return false;
}

}  // namespace

AppError no_table_text_error() {
  return AppError::unsupported_file(
      "no table text was found (a scanned PDF needs OCR first: PDF Toolkit \u2192 Make searchable)");
}

Result<std::vector<fs::path>> write_tables_task(const std::vector<Sheet>& sheets, const fs::path& out_dir,
                                                const std::string& stem, DocFormat format) {
  switch (format) {
    case DocFormat::Csv: return write_csv_files(sheets, out_dir, stem);
    case DocFormat::Ods: return write_ods_file(sheets, out_dir, stem);
    default: return write_xlsx_file(sheets, out_dir, stem);
  }
}

Status write_csv(const SheetCells& rows, const fs::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return AppError::io(errno);
  CsvOut out(fd);
  auto record_failed = [&] { return AppError::message(std::strerror(out.error())); };
  if (!out.put("\xEF\xBB\xBF")) return record_failed();
  std::string record;
  for (const RowRef row : rows) {
    record.clear();
    for (size_t i = 0; i < row.size(); ++i) {
      if (i) record += ',';
      // Only text can hold a separator, a quote or a line break.
      const CellRef cell = row[i];
      if (const auto* text = std::get_if<std::string_view>(&cell)) csv_field(record, *text);
      else append_cell_text(record, cell);
    }
    if (record.empty()) record = "\"\"";
    record += '\n';
    if (!out.put(record)) return record_failed();
  }
  if (!out.drain()) return AppError::io(out.error());
  return out.close();
}

std::vector<std::string> sanitize_sheet_name(const std::vector<Sheet>& sheets) {
  std::vector<std::string> names;
  names.reserve(sheets.size());
  for (size_t i = 0; i < sheets.size(); ++i) {
    std::u32string kept;
    for (char32_t c : code_points(sheets[i].name)) {
      if (std::u32string_view(U"[]:*?/\\").find(c) != std::u32string_view::npos) continue;
      if (kept.size() == kSheetNameMax) break;
      kept.push_back(c);
    }
    std::string name(trim_white(from_u32(kept)));
    if (name.empty()) name = fmt::format("Sheet{}", i + 1);
    auto taken = [&](const std::string& n) {
      return std::any_of(names.begin(), names.end(), [&](const std::string& e) { return ascii_iequal(e, n); });
    };
    for (int n = 2; taken(name); ++n) {
      const std::string suffix = fmt::format(" ({})", n);
      std::u32string chars = code_points(name);
      chars.resize(std::min(chars.size(), kSheetNameMax - suffix.size()));
      name = from_u32(chars) + suffix;
    }
    names.push_back(std::move(name));
  }
  return names;
}

Status write_ods_package(const std::vector<Sheet>& sheets, const fs::path& path, OdsLayout layout) {
  // The content, many times the size of the cells it holds, goes through a
  // file of the work folder and is packed from there.
  VELK_TRY_ASSIGN(work, make_work_dir());
  const fs::path content = work / "content.xml";
  {
    const int fd = ::open(content.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return AppError::io(errno);
    CsvOut out(fd);
    if (!stream_ods_content(sheets, layout, [&](std::string_view piece) { return out.put(piece); }) || !out.drain())
      return AppError::io(out.error());
    VELK_TRY(out.close());
  }
  VELK_TRY_ASSIGN(zip, ZipWriter::create(path, "could not write the ODS file: {}"));
  VELK_TRY(zip.add("mimetype", kOdsMimetype, true));
  VELK_TRY(zip.add("META-INF/manifest.xml", kOdsManifest, false));
  VELK_TRY(zip.add_file("content.xml", content, false));
  return zip.finish();
}

std::string write_ods_content(const std::vector<Sheet>& sheets, OdsLayout layout) {
  std::string out;
  stream_ods_content(sheets, layout, [&](std::string_view piece) {
    out += piece;
    return true;
  });
  return out;
}

namespace {

bool stream_ods_content(const std::vector<Sheet>& sheets, OdsLayout layout,
                        const std::function<bool(std::string_view)>& put) {
  const bool print = layout == OdsLayout::Print;
  const bool dates = holds_cell(sheets, [](const CellRef& c) { return c.index() == 4; });
  const bool wraps =
      print || holds_cell(sheets, [](const CellRef& c) { return c.index() == 1 && has_line_break(std::get<1>(c)); });
  // For print, each column as wide as its longest number or date (which
  // never wrap: a narrow column shows them rounded or as ###) and its
  // longest text up to kPrintTextChars, beyond which texts wrap.
  std::vector<std::vector<size_t>> widths;
  std::string column_styles;
  if (print) {
    std::vector<size_t> seen;
    for (const auto& sheet : sheets) {
      auto& w = widths.emplace_back();
      for (const RowRef row : sheet.rows) {
        if (w.size() < row.size()) w.resize(row.size(), 0);
        for (size_t c = 0; c < row.size(); ++c) {
          const CellRef cell = row[c];
          if (cell.index() == 0) continue;
          const size_t n = cell.index() == 1 ? char_count(std::get<1>(cell)) : char_count(cell_to_text(cell));
          w[c] = std::max(w[c], cell.index() == 1 ? std::min(n, kPrintTextChars) : n);
        }
      }
      for (auto& n : w) {
        n = std::max<size_t>(n, 4);
        if (std::find(seen.begin(), seen.end(), n) == seen.end()) {
          seen.push_back(n);
          column_styles += fmt::format(
              "<style:style style:name=\"co-{}\" style:family=\"table-column\"><style:table-column-properties "
              "style:column-width=\"{:.2f}cm\"/></style:style>",
              n, 0.3 + 0.23 * double(n));
        }
      }
    }
  }
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-content "
      "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
      "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
      "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"";
  if (dates || wraps) out += kOdsStyleNamespaces;
  out += " office:version=\"1.2\">";
  if (dates || wraps) {
    out += "<office:automatic-styles>";
    out += column_styles;
    if (dates) out += kOdsDateStyles;
    if (wraps) out += kOdsWrapStyles;
    out += "</office:automatic-styles>";
  }
  out += "<office:body><office:spreadsheet>";
  const auto names = sanitize_sheet_name(sheets);
  for (size_t i = 0; i < sheets.size(); ++i) {
    out += "<table:table table:name=\"" + xml_escape(names[i]) + "\">";
    if (print)
      for (const size_t n : widths[i]) out += fmt::format("<table:table-column table:style-name=\"co-{}\"/>", n);
    if (sheets[i].rows.empty()) out += "<table:table-row><table:table-cell/></table:table-row>";
    for (const RowRef row : sheets[i].rows) {
      out += "<table:table-row>";
      for (size_t c = 0; c < row.size(); ++c) ods_cell(out, row[c], print ? widths[i][c] : 0);
      out += "</table:table-row>";
      // Handed on a piece at a time.
      if (out.size() >= (size_t(1) << 20)) {
        if (!put(out)) return false;
        out.clear();
      }
    }
    out += "</table:table>";
  }
  out += "</office:spreadsheet></office:body></office:document-content>";
  return put(out);
}

}  // namespace

void xml_escape_char(std::string& out, char32_t c) {
  if ((c <= 0x08) || c == 0x0B || c == 0x0C || (c >= 0x0E && c <= 0x1F)) return;
  switch (c) {
    case '"': out += "&quot;"; break;
    case '&': out += "&amp;"; break;
    case '<': out += "&lt;"; break;
    case '>': out += "&gt;"; break;
    default: append_utf8(out, c);
  }
}

std::string xml_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : code_points(text)) xml_escape_char(out, c);
  return out;
}

}  // namespace velk
