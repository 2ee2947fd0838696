#pragma once
// The lines a page draws: cell borders and rules, level or upright, as the
// table detector sees them in each reading frame of the page.
#include <array>
#include <vector>

namespace velk {

// A straight line drawn level (across) or upright (down), page points in a
// reading frame (x to the right, y up): level ones at y = `at` from x =
// `from` to `to`, upright ones at x = `at` from y = `from` to `to`.
struct Border {
  bool across = true;
  float at = 0, from = 0, to = 0;
};

// A page's borders in the frame of each quarter turn its text may run at
// (as ShownChars holds characters): the same lines, turned.
using ShownBorders = std::array<std::vector<Border>, 4>;

class PdfiumDoc;
class PdfiumPage;

// The level and upright lines a page draws: stroked line segments and the
// edges of stroked boxes, and filled rectangles thin enough to be rules,
// inside forms too; lines drawn in white, and slanted ones, are left out.
ShownBorders page_shown_borders(const PdfiumDoc& doc, const PdfiumPage& page);

}  // namespace velk
