#pragma once
// The columns of a printed table: the gutters its rows leave between their
// cells, the borders drawn down between them, and the boundaries that part
// one column from the next; and the running text beside a table, which has
// no columns of its own.
#include <algorithm>
#include <string_view>
#include <vector>

#include "engines/pdf/page/page_borders.h"
#include "engines/pdf/page/text_layout.h"
#include "engines/pdf/page/text_lines.h"

namespace velk {

// A gap this many heights wide always parts two cells of a row; a row with
// no such gap is one cell (a title, a note), which takes no part in finding
// the columns.
inline constexpr float kCellGap = 1.0f;
// Edges this many heights apart line up.
inline constexpr float kAligned = 0.1f;
// Running text has this many lines or more, and this many words of letters
// on each but its last.
inline constexpr size_t kLeastTextLines = 3;
inline constexpr size_t kLeastTextWords = 4;

inline float median(std::vector<float> values) {
  const auto mid = values.begin() + std::ptrdiff_t(values.size() / 2);
  std::nth_element(values.begin(), mid, values.end());
  return *mid;
}

// Whether a word has a letter in it (any character past ASCII counts).
bool has_letter(std::string_view text);

// Which column, of those the boundaries part, holds x.
size_t column_at(float x, const std::vector<float>& boundaries);

// Where the upright borders that part the words of table rows lie, left
// to right, those within a touch of each other as one; with them the
// others among `borders` drawn across a row between the same two words, a
// cell gap from the one before (an empty column between them).
std::vector<float> parting_borders(const std::vector<TextLine>& lines, const std::vector<bool>& table_row,
                                   const std::vector<Border>& borders, float height);

// The gutters that the table rows, but a few, leave a cell gap wide, and
// the rows whose text crosses one from side to side (`across`: a header
// over several columns, a text run on into empty cells): those are set
// aside before columns are found. A row that reaches into a gutter without
// crossing it (a longer text, a number close to the next column) leaves it
// be.
std::vector<Span> wide_gutters(const std::vector<TextLine>& lines, const std::vector<bool>& table_row, float height,
                               std::vector<bool>& across);

// The boundaries between columns, as the strips between them: those that
// every table row leaves empty, kept where they part columns; see the
// definition for the rules.
std::vector<Span> column_boundaries(const std::vector<TextLine>& lines, const std::vector<bool>& table_row,
                                     float height, const std::vector<Span>& wide, const std::vector<float>& parting);

// How far down the page a column boundary parts lines: from `low` to
// `high` (y up), or over the whole page.
struct BoundaryReach {
  bool whole_page = true;
  float low = 0, high = 0;
  bool parts(float y) const { return whole_page || (low <= y && y <= high); }
};

// For each boundary (the strips `column_boundaries` gives), the lines it
// parts. A boundary parts every line of the page, but for one drawn by the
// lines of a table nested in a cell of another: there it parts only the
// lines those borders cross, and the rows of the outer table read across
// it as the single cell it lies in. A table is nested where the upright
// lines drawn at a boundary stand inside a box of other lines (upright
// ones on either side reaching past both their ends, level ones above and
// below them reaching across from one to the other) and no line in that
// box spans it from side to side, as the rows of a grid whose cells are
// merged across a column do; and the nested table's own level lines meet
// its upright ones at their top and bottom.
std::vector<BoundaryReach> boundary_reach(const std::vector<Span>& boundaries, const std::vector<float>& parting,
                                          const std::vector<Border>& borders, float height);

// Whether column k of `cells` (each line's words by column) holds running
// text beside the table rather than cells: on each of its lines words one
// space apart, and each line but the last filled so far that the next
// line's first word would not have fit on it.
bool is_running_text(const std::vector<TextLine>& lines,
                     const std::vector<std::vector<std::vector<const TextWord*>>>& cells, size_t k, float height);

}  // namespace velk
