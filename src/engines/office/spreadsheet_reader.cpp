#include "engines/office/spreadsheet_reader.h"

#include <fmt/format.h>

#include <algorithm>

#include "core/file_utils.h"
#include "engines/office/csv_reader.h"
#include "text/text_file.h"
#include "engines/office/cell_table.h"
#include "engines/office/office_content.h"
#include "engines/office/workbook.h"

namespace velk {

namespace {

using Opener = Result<std::unique_ptr<Workbook>> (*)(const std::filesystem::path&);

AppError too_many_cells(uint64_t cells, uint64_t max_cells) {
  if (cells > max_cells)
    return AppError::unsupported_file(fmt::format("this spreadsheet is too big ({} cells; up to {})", cells, max_cells));
  return AppError::unsupported_file(fmt::format("could not read the CSV: {}", kSheetTooLarge));
}

Result<std::vector<Sheet>> read_delimited(const std::filesystem::path& path, uint64_t max_cells) {
  const uint64_t cap = std::min(max_cells, kMaxWorkbookCells);
  // A file of at least as many bytes as the cap may hold more fields: they
  // are counted as it streams, so a file too big is refused before it is
  // read whole.
  std::error_code ec;
  if (const uintmax_t size = std::filesystem::file_size(path, ec); !ec && size >= cap) {
    VELK_TRY_ASSIGN(streamed, count_csv_file_fields(path));
    if (streamed && *streamed > cap) return too_many_cells(*streamed, max_cells);
  }
  VELK_TRY_ASSIGN(decoded, read_text(path));
  const std::string& text = decoded.text;
  Sheet sheet{file_stem_text(path), {}, decoded.unreadable};
  const char separator = choose_separator(text);
  // Counted before any cell is made, so a file too big is refused before
  // its cells take the memory.
  const uint64_t cells = count_csv_fields(text, separator);
  if (cells > cap) return too_many_cells(cells, max_cells);
  // Where ";" separates the fields, a comma is the decimal mark.
  const DecimalMark mark = separator == ';' ? DecimalMark::Comma : DecimalMark::Point;
  // The cells go straight into the compact store, a text's bytes copied
  // once from the field into its buffer: room for each field's text (at
  // most its bytes in the file) behind a length byte.
  sheet.rows.reserve(0, size_t(cells), text.size() + size_t(cells));
  read_csv_records(text, separator, [&](std::span<const std::string> fields) {
    sheet.rows.add_row();
    for (const auto& field : fields) {
      // A number may stand between spaces; a text keeps them, as written
      // (a quoted " 007 " is how a writer keeps them).
      const Cell cell = parse_number_cell(field, mark);
      if (cell.index() == 1) sheet.rows.add_text(field);
      else sheet.rows.add(cell);
    }
    return true;
  });
  sheet.rows.shrink_to_fit();
  std::vector<Sheet> sheets;
  sheets.push_back(std::move(sheet));
  return sheets;
}

// The format follows the extension as written; any other extension tries
// every format in turn.
Result<std::unique_ptr<Workbook>> open_workbook(const std::filesystem::path& path) {
  const std::string ext = path.extension().string();
  if (ext == ".xls" || ext == ".xla") return open_xls_workbook(path);
  if (ext == ".xlsx" || ext == ".xlsm" || ext == ".xlam") return open_xlsx_workbook(path);
  if (ext == ".xlsb") return open_xlsb_workbook(path);
  if (ext == ".ods") return open_ods_workbook(path);
  for (Opener open : {&open_xls_workbook, &open_xlsx_workbook, &open_xlsb_workbook, &open_ods_workbook}) {
    auto book = open(path);
    if (book.ok()) return book;
  }
  return reader_error("Cannot detect file format");
}

Result<std::vector<Sheet>> read_workbook(const std::filesystem::path& path) {
  auto book = open_workbook(path);
  if (!book.ok()) return AppError::unsupported_file("could not open the spreadsheet: " + book.error().detail());
  const auto& names = (*book)->sheet_names();
  if (names.empty()) return AppError::unsupported_file("this spreadsheet has no sheets");
  std::vector<Sheet> sheets;
  sheets.reserve(names.size());
  uint64_t cells = 0, text = 0;
  for (size_t i = 0; i < names.size(); ++i) {
    SheetBuilder builder(cells, text);
    if (auto r = (*book)->read_sheet(i, builder); !r.ok())
      return AppError::unsupported_file(fmt::format("could not read sheet \"{}\": {}", names[i], r.error().detail()));
    cells += builder.cells();
    text += builder.text_bytes();
    sheets.push_back({names[i], std::move(builder).finish()});
  }
  return sheets;
}

}  // namespace

Result<std::vector<Sheet>> read_spreadsheet(const std::filesystem::path& path, uint64_t max_cells) {
  const std::string ext = lower_extension(path);
  if (ext == "csv" || ext == "tsv") {
    // A workbook saved under a text name is read as the workbook it is (or
    // refused as one), never as text of its bytes.
    VELK_TRY_ASSIGN(head, read_file_head(path, 8));
    if (!is_binary_package(head)) return read_delimited(path, max_cells);
  }
  return read_workbook(path);
}

}  // namespace velk
