#include "engines/pdf/page/table_columns.h"

#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "core/text_rules.h"

namespace velk {

namespace {

// Gutters that rows leave wide are looked for in strips this many heights
// wide or more; columns are found at strips however narrow.
constexpr float kLeastStrip = 0.1f;
// Text that ends this many heights or less past where another row's starts
// only touches it: both are placed to the hundredth of a point.
constexpr float kTouching = 0.001f;
// A strip narrower than a cell gap parts columns where one row ends at it
// and another starts, and it is wider than this many of the rows' spaces:
// the room a spreadsheet leaves on either side of its cells' text, two
// points in an 11-point font whose space is 2.5.
constexpr float kGutterSpaces = 0.5f;
// A gutter that rows leave wide stays one where no more than this share
// of their number reach into it: a header over several columns, a long
// text run on into an empty cell, a row whose cells almost touch.
constexpr float kFewAcross = 1.0f / 3;
// Borders this many points apart are one: a line drawn twice, or by the
// two cells on either side of it.
constexpr float kSameBorder = 1.0f;

}  // namespace

std::vector<float> parting_borders(const std::vector<TextLine>& lines, const std::vector<bool>& table_row,
                                   const std::vector<Border>& borders, float height) {
  std::vector<Border> upright;
  for (const auto& b : borders)
    if (!b.across) upright.push_back(b);
  std::sort(upright.begin(), upright.end(), [](const Border& a, const Border& b) { return a.at < b.at; });
  const auto middle = [](const TextLine& line) { return line.front().top - line.front().height / 2; };
  // An empty column's side: drawn down past two rows or more, as a
  // column's are (a form's box around one field is no column), with no
  // text between it and the line before over its length.
  const auto empty_column_side = [&](const Border& b, float before) {
    int rows = 0;
    for (size_t j = 0; j < lines.size(); ++j) {
      const float y = middle(lines[j]);
      if (y < b.from || y > b.to) continue;
      rows += table_row[j];
      for (const auto& w : lines[j])
        if (w.right > before + kBorderSlack * height && w.left < b.at - kBorderSlack * height) return false;
    }
    return rows >= 2;
  };
  std::vector<float> xs;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!table_row[i]) continue;
    const auto& line = lines[i];
    const float y = middle(line);
    for (size_t k = 0; k < line.size(); ++k) {
      if (!line[k].border) continue;
      xs.push_back(*line[k].border);
      // Every other line drawn across the row in the same gap, a cell gap
      // from the one before: the sides of an empty column.
      if (k == 0) continue;
      float last = *line[k].border;
      for (const auto& b : upright)
        if (b.from <= y && y <= b.to && b.at > last + kCellGap * height && b.at <= line[k].left &&
            empty_column_side(b, last))
          xs.push_back(b.at), last = b.at;
    }
  }
  std::sort(xs.begin(), xs.end());
  std::vector<float> out;
  for (float x : xs)
    if (out.empty() || x - out.back() > kSameBorder) out.push_back(x);
  return out;
}


namespace {

// A row's pieces on either side of a strip, when it has both.
std::pair<const TextWord*, const TextWord*> around(const TextLine& line, const Span& strip) {
  const TextWord* before = nullptr;
  const TextWord* after = nullptr;
  for (const auto& w : line) {
    if (w.right <= strip.left) before = &w;
    else if (w.left >= strip.right && !after) after = &w;
  }
  return {before, after};
}

// A currency's symbol ($, £, ₽). Not its three-letter code: a column of
// names (LEN, SUM) before one of numbers looks the same.
bool is_currency_sign(std::string_view text) {
  const std::u32string cs = code_points(text);
  return !cs.empty() && std::all_of(cs.begin(), cs.end(), [](char32_t c) {
    return c == U'$' || (c >= 0xA2 && c <= 0xA5) || (c >= 0x20A0 && c <= 0x20CF);
  });
}

// A currency's three-letter code (ANG, EUR): a sign where it stands among
// signs.
bool is_currency_code(std::string_view text) {
  return text.size() == 3 && std::all_of(text.begin(), text.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

// An amount as a sheet prints it: digits with their marks, a minus or
// parentheses for less than nothing.
bool is_amount(std::string_view text) {
  if (text.starts_with('-') || text.starts_with('(')) text.remove_prefix(1);
  if (text.ends_with(')')) text.remove_suffix(1);
  return !text.empty() && (text.front() >= '0' && text.front() <= '9') &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.' || c == ','; });
}

}  // namespace

size_t column_at(float x, const std::vector<float>& boundaries) {
  size_t k = 0;
  while (k < boundaries.size() && x > boundaries[k]) ++k;
  return k;
}

namespace {

// How a row meets a line down the page at x: beside its text, in a cell
// gap, in a narrower gap between two words that no space fills, or on a
// run of words that drawn spaces join (`covered`).
enum class Meets { Beside, Apart, Narrow, Covered };
Meets meets(const TextLine& line, float x, float cell_gap, Span& covered, Span& gap) {
  size_t k = 0;
  while (k < line.size() && line[k].right <= x) ++k;
  const bool inside = k < line.size() && line[k].left < x;
  if (!inside && (k == 0 || k == line.size())) return Meets::Beside;
  if (!inside && line[k - 1].spaced) return Meets::Beside;
  if (!inside) {
    gap = {line[k - 1].right, line[k].left};
    return gap.right - gap.left >= cell_gap ? Meets::Apart : Meets::Narrow;
  }
  size_t first = inside ? k : k - 1, last = k;
  while (first > 0 && line[first - 1].spaced) --first;
  while (last + 1 < line.size() && line[last].spaced) ++last;
  covered = {line[first].left, line[last].right};
  return Meets::Covered;
}

}  // namespace

std::vector<Span> wide_gutters(const std::vector<TextLine>& lines, const std::vector<bool>& table_row, float height,
                               std::vector<bool>& across) {
  const float cell_gap = kCellGap * height;
  std::vector<float> xs;
  for (size_t i = 0; i < lines.size(); ++i)
    if (table_row[i])
      for (const auto& w : lines[i]) xs.insert(xs.end(), {w.left, w.right});
  std::sort(xs.begin(), xs.end());
  std::vector<Span> out;
  std::vector<std::pair<size_t, Span>> covering;
  std::vector<Span> gaps;
  for (size_t k = 1; k < xs.size(); ++k) {
    if (xs[k] - xs[k - 1] < kLeastStrip * height) continue;
    const float x = (xs[k - 1] + xs[k]) / 2;
    size_t apart = 0, narrow = 0;
    Span shared{-std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity()};
    covering.clear();
    gaps.clear();
    for (size_t i = 0; i < lines.size(); ++i) {
      if (!table_row[i]) continue;
      Span covered, gap;
      switch (meets(lines[i], x, cell_gap, covered, gap)) {
        case Meets::Apart:
          ++apart;
          gaps.push_back(gap);
          shared = {std::max(shared.left, gap.left), std::min(shared.right, gap.right)};
          break;
        case Meets::Narrow: ++narrow; break;
        case Meets::Covered: covering.emplace_back(i, covered); break;
        case Meets::Beside: break;
      }
    }
    const size_t few = narrow + covering.size();
    // The rows apart there must agree on a gap that wide.
    if (apart < 2 || few == 0 || float(few) > kFewAcross * float(apart) || shared.right - shared.left < cell_gap)
      continue;
    // A text across the gutter reaches over the words on either side of it
    // in most of those rows, as a header over their columns does.
    for (const auto& [i, covered] : covering) {
      size_t over_left = 0, over_right = 0;
      for (const auto& g : gaps) {
        over_left += covered.left < g.left;
        over_right += covered.right > g.right;
      }
      if (2 * over_left > gaps.size() && 2 * over_right > gaps.size()) across[i] = true;
    }
    // Where rows reach in but none is parted by a narrow gap, the rows
    // apart show the gutter themselves.
    if (narrow == 0) continue;
    if (!out.empty() && xs[k - 1] - out.back().right < cell_gap) out.back().right = xs[k];
    else out.push_back({xs[k - 1], xs[k]});
  }
  return out;
}

// The boundaries between columns: the middles of the strips that every
// table row leaves empty, kept where they part columns. No strip that a
// space character inside a cell's text crosses does. A strip as wide as
// a gap between cells does; a narrower one (a right-aligned number ending
// a few points before the next column's words) only where the text of
// several rows lines up along one of its edges, not where a single row's
// space happens to fall, or where most rows leave a cell gap (`wide`).
// Then two neighbouring columns that no row fills both of are one: a
// left-aligned header and the right-aligned values under it, with nothing
// in between. A border that parts the words of a row (`parting`) parts
// columns wherever it falls, unless nothing lies between it and the
// boundary before.
namespace {

// The strips between columns with each strip that holds two lines drawn a
// cell gap apart or more (the sides of an empty column) parted into one
// strip at each of them.
std::vector<Span> empty_ruled_columns(const std::vector<Span>& strips, const std::vector<float>& parting,
                                      float cell_gap, float slack) {
  std::vector<Span> out;
  for (const auto& s : strips) {
    std::vector<float> sides;
    for (float x : parting)
      if (s.left - slack <= x && x <= s.right + slack && (sides.empty() || x - sides.back() >= cell_gap))
        sides.push_back(x);
    if (sides.size() < 2) {
      out.push_back(s);
      continue;
    }
    for (float x : sides) out.push_back({x, x});
  }
  return out;
}

}  // namespace

std::vector<Span> column_boundaries(const std::vector<TextLine>& lines, const std::vector<bool>& table_row,
                                     float height, const std::vector<Span>& wide, const std::vector<float>& parting) {
  const float cell_gap = kCellGap * height, aligned = kAligned * height;
  std::vector<Span> cover;
  for (size_t i = 0; i < lines.size(); ++i)
    if (table_row[i])
      for (const auto& w : lines[i]) cover.push_back({w.left, w.right});
  std::vector<Span> strips;
  // Strips that only lie in a wide gutter; the widest of them is that
  // gutter's where no other strip in it parts columns.
  std::vector<Span> in_wide;
  std::vector<float> spaces;
  for (size_t i = 0; i < lines.size(); ++i)
    if (table_row[i]) spaces.push_back(space_width(lines[i]));
  const float space = spaces.empty() ? 0 : median(spaces);
  const auto overlaps = [](const Span& a, const Span& b) { return a.left < b.right && b.left < a.right; };
  for (const auto& strip : uncovered(std::move(cover), 0, kTouching * height)) {
    int ending = 0, starting = 0;
    // Whether one row ends at the strip and another starts at it: a number
    // aligned right up to the column after a header aligned left in it.
    std::optional<size_t> ends_row, starts_row;
    // Whether a row's words on either side of the strip lie closer than a
    // cell gap; whether a row has a currency sign before the strip and an
    // amount after it (an accounting format puts the sign at the left edge
    // of the cell and the number at the right): one cell's text either way.
    bool spaced = false, rows_meet = false, close = false, sign_and_amount = false;
    for (size_t i = 0; i < lines.size() && !spaced; ++i) {
      if (!table_row[i]) continue;
      const auto [before, after] = around(lines[i], strip);
      // A space character drawn across the strip: the words on either side
      // are one cell's text, however the edges of other rows line up there.
      spaced = before && before->spaced && after == before + 1;
      const bool ends = before && strip.left - before->right <= aligned;
      const bool starts = after && after->left - strip.right <= aligned;
      ending += ends;
      starting += starts;
      close = close || (before && after && after->left - before->right < cell_gap);
      // A sign after the amount it follows (1,00 €) is no sign of the next
      // cell's amount.
      const bool sign_leads = before && (before == &lines[i].front() || !(before - 1)->spaced);
      sign_and_amount = sign_and_amount ||
                        (sign_leads && after && is_currency_sign(before->text) && is_amount(after->text));
      rows_meet = rows_meet || (ends && starts_row && *starts_row != i) || (starts && ends_row && *ends_row != i);
      if (ends) ends_row = i;
      if (starts) starts_row = i;
    }
    if (spaced || (sign_and_amount && strip.right - strip.left < cell_gap)) continue;
    const bool wider_than_space = strip.right - strip.left > kGutterSpaces * space;
    if (strip.right - strip.left >= cell_gap || ending >= 2 || starting >= 2 || (rows_meet && !close && wider_than_space))
      strips.push_back(strip);
    else in_wide.push_back(strip);
  }
  for (const auto& g : wide) {
    const Span near{g.left - cell_gap, g.right + cell_gap};
    if (std::any_of(strips.begin(), strips.end(), [&](const Span& s) { return overlaps(s, near); })) continue;
    const Span* widest = nullptr;
    for (const auto& s : in_wide)
      if (overlaps(s, g) && (!widest || s.right - s.left > widest->right - widest->left)) widest = &s;
    if (widest) strips.push_back(*widest);
  }
  const float slack = kBorderSlack * height;
  const auto holds = [&](const Span& s, float x) { return s.left - slack <= x && x <= s.right + slack; };
  for (float x : parting) {
    if (std::any_of(strips.begin(), strips.end(), [&](const Span& s) { return holds(s, x); })) continue;
    const auto in = std::find_if(in_wide.begin(), in_wide.end(), [&](const Span& s) { return holds(s, x); });
    strips.push_back(in != in_wide.end() ? *in : Span{x, x});
  }
  strips = empty_ruled_columns(strips, parting, cell_gap, slack);
  std::sort(strips.begin(), strips.end(), [](const Span& a, const Span& b) { return a.left < b.left; });
  if (strips.empty()) return {};
  std::vector<bool> drawn(strips.size());
  for (size_t k = 0; k < strips.size(); ++k)
    drawn[k] = std::any_of(parting.begin(), parting.end(), [&](float x) { return holds(strips[k], x); });
  std::vector<float> middles;
  for (const auto& s : strips) middles.push_back((s.left + s.right) / 2);
  // Which table rows fill each column between the strips, and the columns
  // of currency signs: an accounting format prints the sign at the left
  // edge of the cell, the amount at its right, as far apart as the column
  // is wide.
  std::vector<std::vector<bool>> filled(middles.size() + 1, std::vector<bool>(lines.size(), false));
  std::vector<int> signs(filled.size()), others(filled.size());
  for (size_t i = 0; i < lines.size(); ++i)
    if (table_row[i])
      for (const auto& w : lines[i]) {
        const size_t k = column_at((w.left + w.right) / 2, middles);
        filled[k][i] = true;
        if (is_currency_sign(w.text)) ++signs[k];
        else if (!is_currency_code(w.text)) ++others[k];
      }
  // Whether column k holds signs (and codes) alone, each before an amount.
  const auto signs_amounts = [&](size_t k) {
    if (signs[k] == 0 || others[k] > 0 || k + 1 >= filled.size()) return false;
    for (size_t i = 0; i < lines.size(); ++i)
      if (filled[k][i] && !filled[k + 1][i]) return false;
    return true;
  };
  std::vector<Span> boundaries;
  std::vector<bool> current = filled[0];
  for (size_t k = 1; k < filled.size(); ++k) {
    bool shared = false, any = false;
    for (size_t i = 0; i < lines.size() && !shared; ++i) shared = current[i] && filled[k][i];
    for (size_t i = 0; i < lines.size() && !any; ++i) any = filled[k][i];
    // A column ruled on both sides stays, though empty.
    const bool ruled = drawn[k - 1] && k < strips.size() && drawn[k];
    if ((shared && !signs_amounts(k - 1)) || (drawn[k - 1] && any) || ruled) {
      boundaries.push_back(strips[k - 1]);
      current = filled[k];
    } else {
      for (size_t i = 0; i < lines.size(); ++i) current[i] = current[i] || filled[k][i];
    }
  }
  return boundaries;
}

namespace {

// Whether the upright lines drawn at x (from `low` to `high`) are a
// nested table's: they stand inside a box of other lines and meet level
// lines of their own at both ends (see boundary_reach).
bool drawn_inside_a_box(float x, float low, float high, const std::vector<Border>& borders, float slack) {
  // The nearest upright line on each side that reaches past both ends.
  std::optional<float> left, right;
  for (const auto& b : borders) {
    if (b.across || b.from >= low - slack || b.to <= high + slack) continue;
    if (b.at < x - kSameBorder && (!left || b.at > *left)) left = b.at;
    if (b.at > x + kSameBorder && (!right || b.at < *right)) right = b.at;
  }
  if (!left || !right) return false;
  const auto spans = [&](const Border& b) { return b.across && b.from <= *left + slack && b.to >= *right - slack; };
  std::optional<float> top, bottom;
  for (const auto& b : borders) {
    if (!spans(b)) continue;
    if (b.at > high + slack && (!top || b.at < *top)) top = b.at;
    if (b.at < low - slack && (!bottom || b.at > *bottom)) bottom = b.at;
  }
  if (!top || !bottom) return false;
  if (std::any_of(borders.begin(), borders.end(),
                  [&](const Border& b) { return spans(b) && b.at > *bottom + slack && b.at < *top - slack; }))
    return false;
  // The nested table's own frame: level lines across x at both ends.
  const auto framed_at = [&](float y) {
    return std::any_of(borders.begin(), borders.end(), [&](const Border& b) {
      return b.across && std::fabs(b.at - y) <= slack && b.from < x && b.to > x;
    });
  };
  return framed_at(low) && framed_at(high);
}

}  // namespace

std::vector<BoundaryReach> boundary_reach(const std::vector<Span>& boundaries, const std::vector<float>& parting,
                                          const std::vector<Border>& borders, float height) {
  const float slack = kBorderSlack * height;
  std::vector<BoundaryReach> out(boundaries.size());
  for (size_t k = 0; k < boundaries.size(); ++k) {
    const Span& s = boundaries[k];
    bool drawn = false, nested = true;
    BoundaryReach reach{false, std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
    for (float x : parting) {
      if (x < s.left - slack || x > s.right + slack) continue;
      drawn = true;
      float low = std::numeric_limits<float>::infinity(), high = -low;
      for (const auto& b : borders)
        if (!b.across && std::fabs(b.at - x) <= kSameBorder) low = std::min(low, b.from), high = std::max(high, b.to);
      nested = nested && low < high && drawn_inside_a_box(x, low, high, borders, slack);
      reach.low = std::min(reach.low, low - slack);
      reach.high = std::max(reach.high, high + slack);
    }
    if (drawn && nested) out[k] = reach;
  }
  return out;
}

bool has_letter(std::string_view text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return std::isalpha(static_cast<unsigned char>(c)) || static_cast<unsigned char>(c) >= 0x80; });
}

bool is_running_text(const std::vector<TextLine>& lines,
                     const std::vector<std::vector<std::vector<const TextWord*>>>& cells, size_t k, float height) {
  std::vector<size_t> text;
  float right = -std::numeric_limits<float>::infinity();
  for (size_t i = 0; i < lines.size(); ++i) {
    const auto& words = cells[i][k];
    if (words.empty()) continue;
    for (size_t w = 1; w < words.size(); ++w)
      if (!words[w - 1]->spaced && words[w]->left - words[w - 1]->right >= kCellGap * height) return false;
    text.push_back(i);
    right = std::max(right, words.back()->right);
  }
  if (text.size() < kLeastTextLines) return false;
  for (size_t t = 0; t + 1 < text.size(); ++t) {
    const auto& words = cells[text[t]][k];
    const TextWord& next = *cells[text[t + 1]][k].front();
    if (size_t(std::count_if(words.begin(), words.end(), [](const TextWord* w) { return has_letter(w->text); })) <
        kLeastTextWords)
      return false;
    if (words.back()->right + space_width(lines[text[t]]) + (next.right - next.left) <= right) return false;
  }
  return true;
}

}  // namespace velk
