#pragma once
// Reads a spreadsheet file into sheets: delimited text (csv, tsv) as one
// sheet, workbooks (xls, xlsx/xlsm/xlam, xlsb, ods) as one sheet per listed
// sheet. Blocking; opens the file only for reading.
#include <cstdint>
#include <filesystem>
#include <vector>

#include "core/result.h"
#include "engines/office/sheet.h"

namespace velk {

// UnsupportedFile "could not open the spreadsheet: {}", "this spreadsheet has
// no sheets", "could not read sheet \"{}\": {}"; Io when delimited text
// cannot be read. Delimited text of more than `max_cells` fields is refused
// before its cells are made: "this spreadsheet is too big ({} cells; up to
// {})", the writers' refusal, for a caller that writes XLSX or ODS.
Result<std::vector<Sheet>> read_spreadsheet(const std::filesystem::path& path,
                                            uint64_t max_cells = UINT64_MAX);

}  // namespace velk
