// The spreadsheet-to-CSV path of the document converter without the job
// around it: read_spreadsheet, then write_csv of the first sheet.
//   velk-bench-sheet convert IN OUT.csv
//   velk-bench-sheet make-xlsx DIR STEM ROWS COLS   (the benchmark's input)
#include <cstdio>
#include <string>

#include "engines/office/sheet_writers.h"
#include "engines/office/spreadsheet_reader.h"

using namespace velk;

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "convert" && argc == 4) {
    auto sheets = read_spreadsheet(argv[2]);
    if (!sheets.ok()) return std::fprintf(stderr, "%s\n", sheets.error().text().c_str()), 1;
    auto written = write_csv(sheets->front().rows, argv[3]);
    if (!written.ok()) return std::fprintf(stderr, "%s\n", written.error().text().c_str()), 1;
    return 0;
  }
  if (mode == "make-xlsx" && argc == 6) {
    // Whole numbers, decimals and short texts, as an exported table holds.
    const long rows = std::stol(argv[4]), cols = std::stol(argv[5]);
    Sheet sheet{"Data", {}};
    sheet.rows.reserve(size_t(rows));
    for (long r = 0; r < rows; ++r) {
      SheetRow row;
      for (long c = 0; c < cols; ++c) {
        if (c % 3 == 0) row.push_back(number_cell(double(r * cols + c)));
        else if (c % 3 == 1) row.push_back(number_cell(double(r) / 7.0));
        else row.push_back(text_cell("item " + std::to_string((r * 31 + c) % 5000)));
      }
      sheet.rows.push_back(std::move(row));
    }
    auto out = write_tables_task({sheet}, argv[2], argv[3], DocFormat::Xlsx);
    if (!out.ok()) return std::fprintf(stderr, "%s\n", out.error().text().c_str()), 1;
    std::printf("%s\n", out->front().c_str());
    return 0;
  }
  std::fprintf(stderr, "usage: velk-bench-sheet convert IN OUT.csv | make-xlsx DIR STEM ROWS COLS\n");
  return 2;
}
