#include "engines/docs/spreadsheet_reader.h"

namespace velk {

// Replaced by the readers when they land.
Result<std::vector<Sheet>> read_spreadsheet(const std::filesystem::path&) {
  return AppError::message("spreadsheets cannot be read in this build");
}

}  // namespace velk
