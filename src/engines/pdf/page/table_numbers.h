#pragma once
// How the texts of a table's cells become its cells: each column's numbers
// read by one rule, the way that column writes them.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engines/office/sheet.h"

namespace velk {

// A negative amount as accounts print it: in parentheses (482.25), with
// the minus after it (482.25-) or as the minus sign U+2212 (−482.25);
// given back with a leading hyphen-minus (-482.25). None for any other
// text, a plain negative included.
std::optional<std::string> plain_negative(std::string_view text);

// The cells of a table's texts (rows of `columns` or fewer). Numbers are
// read with the decimal mark of their column, else of the table, where
// the numbers there show one: 1,234 is a thousand and some beside
// 1,234.50 and one and a bit beside 1,5, and stays as it is where nothing
// tells. A negative in parentheses or with its minus after is a number
// only in a column of amounts: one whose numbers, some written plainly,
// outnumber its texts, its heading aside; and where most of those show
// cents, written with cents too. A mark for a note, (3), a year, (2019),
// or a row numbering the columns, (1) (2) (3), stays text. The minus sign
// U+2212 is a minus wherever it stands.
std::vector<SheetRow> parse_cells(const std::vector<std::vector<std::string>>& texts, size_t columns);

}  // namespace velk
