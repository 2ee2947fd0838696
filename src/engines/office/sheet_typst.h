#pragma once
// The Typst source the program writes for spreadsheets: every sheet as one
// table on landscape A4 pages.
#include <string>
#include <vector>

#include "engines/office/sheet.h"

namespace velk {

// A fixed prelude, then per sheet a page break (after the first), a heading
// with its name (only when there are several), and a table as wide as its
// longest row, shorter rows filled with empty cells.
std::string sheet_to_typst(const std::vector<Sheet>& sheets);

}  // namespace velk
