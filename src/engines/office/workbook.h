#pragma once
// What the spreadsheet reader asks of each workbook format: open by path,
// list the sheets in the workbook's order, read one sheet's cells. Errors are
// `AppError::message` whose detail is the reader's own text.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/result.h"
#include "engines/office/cell_table.h"

namespace velk {

class Workbook {
 public:
  virtual ~Workbook() = default;
  virtual const std::vector<std::string>& sheet_names() const = 0;
  // Reads sheet `index` of sheet_names() into `out`.
  virtual Status read_sheet(size_t index, SheetBuilder& out) = 0;
};

// One opener per format, each in its own file.
Result<std::unique_ptr<Workbook>> open_xls_workbook(const std::filesystem::path& path);
Result<std::unique_ptr<Workbook>> open_xlsx_workbook(const std::filesystem::path& path);
Result<std::unique_ptr<Workbook>> open_xlsb_workbook(const std::filesystem::path& path);
Result<std::unique_ptr<Workbook>> open_ods_workbook(const std::filesystem::path& path);

// The error a format reader gives for `text`.
inline AppError reader_error(std::string text) { return AppError::message(std::move(text)); }

}  // namespace velk
