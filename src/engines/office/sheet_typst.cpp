/*
 * Builds Typst source from sheets: a page and font prelude, then one table per sheet of escaped
 * cell texts.
 */
#include "engines/office/sheet_typst.h"

#include <algorithm>

#include "engines/office/typst.h"

namespace velk {

std::string sheet_to_typst(const std::vector<Sheet>& sheets) {
  std::string out =
      "#set page(paper: \"a4\", flipped: true, margin: 1.2cm)\n"
      "#set text(size: 8pt, font: (\"Arial\", \"DejaVu Sans\", \"Noto Sans Ethiopic\", \"Abyssinica SIL\", \"Nyala\", "
      "\"Ebrima\"))\n";
  // Fills the cells past the end of a shorter row.
  const std::string empty = typst_escape("");
  for (size_t s = 0; s < sheets.size(); ++s) {
    const Sheet& sheet = sheets[s];
    if (s > 0) out += "#pagebreak()\n";
    if (sheets.size() > 1) out += "#heading(level: 2, " + typst_escape(sheet.name) + ")\n";
    // Starts at one, so a sheet with no rows still gets a table of one column.
    size_t columns = 1;
    for (const RowRef row : sheet.rows) columns = std::max(columns, row.size());
    out += "#table(columns: " + std::to_string(columns) + ", inset: 4pt, stroke: 0.4pt + gray,\n";
    for (const RowRef row : sheet.rows) {
      for (size_t c = 0; c < columns; ++c) {
        out += c < row.size() ? typst_escape(cell_to_text(row[c])) : empty;
        // Every cell, the last of a row too, ends with a comma.
        out += ", ";
      }
      out += '\n';
    }
    out += ")\n";
  }
  return out;
}

}  // namespace velk
