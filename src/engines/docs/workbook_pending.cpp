// Openers of the workbook formats whose readers have not landed yet.
#include "engines/docs/workbook.h"

namespace velk {

namespace {
Result<std::unique_ptr<Workbook>> pending() { return reader_error("this workbook format is not readable yet"); }
}  // namespace

Result<std::unique_ptr<Workbook>> open_xls_workbook(const std::filesystem::path&) { return pending(); }
Result<std::unique_ptr<Workbook>> open_xlsx_workbook(const std::filesystem::path&) { return pending(); }
Result<std::unique_ptr<Workbook>> open_xlsb_workbook(const std::filesystem::path&) { return pending(); }
Result<std::unique_ptr<Workbook>> open_ods_workbook(const std::filesystem::path&) { return pending(); }

}  // namespace velk
