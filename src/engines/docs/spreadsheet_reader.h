#pragma once
// Spreadsheets read into sheets of cells.
#include <filesystem>
#include <vector>

#include "core/result.h"
#include "engines/docs/sheet.h"

namespace velk {

Result<std::vector<Sheet>> read_spreadsheet(const std::filesystem::path& path);

}  // namespace velk
