#pragma once
// Sheets written as an XLSX workbook, an OpenDocument spreadsheet or CSV
// text: each file goes to a hidden part file in the output folder and is
// published under the first free name.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "engines/office/doc_format.h"
#include "engines/office/sheet.h"

namespace velk {

// XLSX and ODS hold at most this many cells (Empty cells count).
inline constexpr uint64_t kSheetCellCap = 5'000'000;

// Blocking: callers run it on the blocking pool and refuse no sheets first
// (no_table_text_error). `format`: ods, csv, anything else XLSX. CSV of
// several sheets gives one file per sheet, "<stem> - <sheet name>.csv";
// files published before a failure stay. XLSX: a sheet of more rows or
// columns than a worksheet holds (1,048,576 by 16,384) goes on in further
// worksheets named after it.
Result<std::vector<std::filesystem::path>> write_tables_task(const std::vector<Sheet>& sheets,
                                                             const std::filesystem::path& out_dir,
                                                             const std::string& stem, DocFormat format);

// The refusal of a list without sheets ("no table text was found ...").
AppError no_table_text_error();

// UTF-8 with a byte-order mark, comma separated, LF line ends; a record
// with no bytes is written as "".
Status write_csv(const SheetCells& rows, const std::filesystem::path& path);

// At most 31 characters without []:*?/\, trimmed, "Sheet{i}" when nothing
// is left, unique without regard to ASCII case (" (2)", " (3)" ...).
std::vector<std::string> sanitize_sheet_name(const std::vector<Sheet>& sheets);

// Data: the cells alone. Print: laid out to be printed as a spreadsheet
// program prints it, every value whole: each column as wide as its longest
// number or date, and as its texts up to a width beyond which they wrap.
enum class OdsLayout { Data, Print };

// The ODS package at `path` (no cap on cells: the caller's).
Status write_ods_package(const std::vector<Sheet>& sheets, const std::filesystem::path& path,
                         OdsLayout layout = OdsLayout::Data);

// The whole "content.xml" of the ODS package.
std::string write_ods_content(const std::vector<Sheet>& sheets, OdsLayout layout = OdsLayout::Data);

// Text safe for XML character data and attribute values.
std::string xml_escape(std::string_view text);
// Appends one character (a code point) to `out`, escaped.
void xml_escape_char(std::string& out, char32_t c);

}  // namespace velk
