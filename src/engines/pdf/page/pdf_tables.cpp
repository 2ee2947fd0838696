#include "engines/pdf/page/pdf_tables.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fmt/format.h>
#include <iterator>
#include <limits>
#include <optional>
#include <utility>

#include "core/json.h"
#include "core/text_rules.h"
#include "engines/pdf/helper/pdfium_helper_tasks.h"
#include "engines/pdf/helper/pdfium_worker.h"
#include "engines/pdf/page/table_columns.h"
#include "engines/pdf/page/table_numbers.h"
#include "engines/pdf/page/text_layout.h"

namespace velk {

namespace {

// The top of a line's letters and their foot, page points (y up).
float top_of(const TextLine& line) {
  float top = -std::numeric_limits<float>::infinity();
  for (const auto& w : line) top = std::max(top, w.top);
  return top;
}
float foot_of(const TextLine& line) {
  float foot = std::numeric_limits<float>::infinity();
  for (const auto& w : line) foot = std::min(foot, w.top - w.height);
  return foot;
}

// Lines with this many heights of whitespace between them or more are not
// neighbouring rows of one table.
constexpr float kApartRows = 3.0f;

// A line of a wrapped cell lies closer than this share of the distance
// between rows to the line it continues.
constexpr float kWrapPitch = 0.95f;
// Inside a cell, gaps wider than this many heights are spaces.
constexpr float kSpaceGap = 0.2f;
// or this share of the font's space, or more.
constexpr float kSpaceShare = 0.5f;

// A line whose characters are this many times the page's height or more (a
// title) finds no columns.
constexpr float kLargeLine = 1.5f;

// A cell's text as read: its pieces as printed, or in reading order when
// right-to-left letters are among them.
std::string cell_text(const std::vector<const TextWord*>& words) {
  if (reads_right_to_left(words)) return words_text(words);
  std::string text;
  for (size_t k = 0; k < words.size(); ++k) {
    if (k > 0) {
      // Measured in the font's own space too: a narrow or condensed font's
      // is less than the share of the height that most fonts' are.
      const TextWord& before = *words[k - 1];
      const float gap = words[k]->left - before.right;
      if (gap > kSpaceGap * words[k]->height || before.crossed || (before.space > 0 && gap >= kSpaceShare * before.space))
        text += ' ';
    }
    text += words[k]->text;
  }
  return text;
}

// Whether a cell's text reads as a figure: digits with their marks, a sign,
// a currency or percent sign, an accounts' negative (1,234.50, -5, 9.25%,
// $1.00, (22.41)).
bool reads_as_number(std::string_view text) {
  std::string bare;
  for (const char c : text)
    if (c != '$' && c != '%' && c != ' ') bare += c;
  for (std::string_view sign : {"\u20ac", "\u00a3"})
    for (size_t at; (at = bare.find(sign)) != std::string::npos;) bare.erase(at, sign.size());
  return parse_shown_number_cell(bare, DecimalMark::Point).index() == 2 ||
         parse_shown_number_cell(bare, DecimalMark::Comma).index() == 2 || plain_negative(bare).has_value();
}

float centre_of(const TextWord& w) { return w.top - w.height / 2; }
float centre_of(const TextLine& line) { return centre_of(line.front()); }

// A level border between two lines of text: under the letters of the
// upper one, over those of the lower one, across some of the extent from
// `left` to `right` (a line's or a cell's).
bool ruled_apart(const std::vector<Border>& level, const TextLine& upper, const TextLine& lower, float left,
                 float right) {
  if (level.empty()) return false;
  float bottom = std::numeric_limits<float>::infinity(), top = -bottom, height = 0;
  for (const auto& w : upper) bottom = std::min(bottom, w.top - w.height), height = std::max(height, w.height);
  for (const auto& w : lower) top = std::max(top, w.top), height = std::max(height, w.height);
  // Loose boxes reach a little past the border a row's text sits between.
  const float slack = kBorderSlack * height;
  return std::any_of(level.begin(), level.end(), [&](const Border& b) {
    return b.at <= bottom + slack && b.at >= top - slack && b.from < right && b.to > left;
  });
}

// Rows are ruled where at least this many lines of text lie alone
// between two level borders.
constexpr size_t kLeastRuledRows = 2;

// The rows that level borders draw: where lines part the rows of a table
// (at least a few runs of lines lie between two of them), the lines
// between two borders are one row, a cell's text wrapped over several of
// them, when they lie closer to each other than those borders do (a box
// around a group of rows holds lines as far apart as rows); a paragraph's
// lines (`text_line`) in a box stay lines. Gives for each line where its
// row ends, or 0 where borders do not say.
std::vector<size_t> ruled_rows(const std::vector<TextLine>& lines, const std::vector<Border>& level,
                               const std::vector<bool>& text_line) {
  const size_t n = lines.size();
  std::vector<size_t> ends(n, 0);
  if (level.empty() || n == 0) return ends;
  // The nearest border above line i (or below it), no further than the
  // line's height from its letters, across its words.
  const auto border_by = [&](size_t i, bool above) -> std::optional<float> {
    const TextLine& line = lines[i];
    float top = -std::numeric_limits<float>::infinity(), bottom = -top, height = 0;
    for (const auto& w : line) {
      top = std::max(top, w.top);
      bottom = std::min(bottom, w.top - w.height);
      height = std::max(height, w.height);
    }
    std::optional<float> nearest;
    for (const auto& b : level) {
      const float slack = kBorderSlack * height;
      const bool near =
          above ? b.at >= top - slack && b.at <= top + height : b.at <= bottom + slack && b.at >= bottom - height;
      if (near && b.from < line.back().right && b.to > line.front().left &&
          (!nearest || std::fabs(b.at - (above ? top : bottom)) < std::fabs(*nearest - (above ? top : bottom))))
        nearest = b.at;
    }
    return nearest;
  };
  std::vector<bool> parted(n, true);  // from the next line
  for (size_t i = 0; i + 1 < n; ++i) {
    const float left = std::min(lines[i].front().left, lines[i + 1].front().left);
    const float right = std::max(lines[i].back().right, lines[i + 1].back().right);
    parted[i] = ruled_apart(level, lines[i], lines[i + 1], left, right);
  }
  // Bands of lines between two borders, and how far apart the borders
  // around a line alone lie.
  std::vector<std::pair<size_t, size_t>> bands;
  std::vector<float> heights;
  for (size_t first = 0; first < n;) {
    size_t end = first + 1;
    while (end < n && !parted[end - 1]) ++end;
    const auto above = border_by(first, true), below = border_by(end - 1, false);
    const bool running_text = std::any_of(text_line.begin() + std::ptrdiff_t(first),
                                          text_line.begin() + std::ptrdiff_t(end), [](bool t) { return t; });
    if (above && below && !running_text && (first == 0 || parted[first - 1]) && (end == n || parted[end - 1])) {
      bands.emplace_back(first, end);
      if (end - first == 1) heights.push_back(*above - *below);
    }
    first = end;
  }
  if (bands.size() < kLeastRuledRows) return ends;
  // Where every row wraps, no line alone tells the rows' height: lines set
  // as close as their letters' boxes are still one cell's.
  const float row_height = heights.empty() ? 0 : median(heights);
  for (const auto& [first, end] : bands) {
    bool close = true;
    for (size_t i = first + 1; i < end && close; ++i)
      close = centre_of(lines[i - 1]) - centre_of(lines[i]) <
              std::max(kWrapPitch * row_height, std::min(lines[i - 1].front().height, lines[i].front().height));
    if (close)
      for (size_t i = first; i < end; ++i) ends[i] = end;
  }
  return ends;
}

// Where the sheet row that line i starts ends (one past its last line).
// Lines between two level borders that rule the rows are one row. A line
// with text in some of the columns only (one, or fewer than the widest
// row) continues the cells of those columns in the nearest line above or
// below with text in each of them, the nearer (lines as near above as
// below are a list), when that line is closer than rows of the table are to one
// another and no border lies between them: a cell that wraps over several
// printed lines, its other cells level with its first line, its last, or
// centred between them; a heading of several lines over its column. A
// line of running text (`text_line`) is a row of its own.
std::vector<size_t> row_ends(const std::vector<TextLine>& lines,
                             const std::vector<std::vector<std::vector<const TextWord*>>>& cells,
                             const std::vector<Border>& level, const std::vector<bool>& text_line,
                             const std::vector<float>& boundaries, float height) {
  const size_t n = lines.size();
  std::vector<size_t> ends(n);
  for (size_t i = 0; i < n; ++i) ends[i] = i + 1;
  if (n < 2 || cells[0].size() < 2) return ends;
  const auto ruled = ruled_rows(lines, level, text_line);
  // The columns each line has text in, and the most any line has.
  std::vector<std::vector<size_t>> filled(n);
  size_t widest = 0;
  for (size_t i = 0; i < n; ++i) {
    for (size_t k = 0; k < cells[i].size(); ++k)
      if (!cells[i][k].empty()) filled[i].push_back(k);
    widest = std::max(widest, filled[i].size());
  }
  // A figure is not the next line of words, nor of another figure, and
  // nothing but its signs goes on under a figure ("9.25" over "%" in a
  // narrow column; "01/03/202" over "6" is a date cut where it wraps):
  // where two lines' pieces of a column break this, they are two rows,
  // however close (two rows of figures; a heading over the first).
  std::vector<std::vector<bool>> number(n), words(n), signs(n);
  for (size_t i = 0; i < n; ++i)
    for (const auto& piece : cells[i]) {
      const auto text = cell_text(piece);
      number[i].push_back(!piece.empty() && reads_as_number(text));
      words[i].push_back(has_letter(text));
      signs[i].push_back(!words[i].back() && std::none_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }));
    }
  const auto one_text = [&](size_t i, size_t j) {
    const size_t upper = std::min(i, j), lower = std::max(i, j);
    return std::none_of(filled[i].begin(), filled[i].end(), [&](size_t k) {
      return !cells[j][k].empty() && ((number[lower][k] && (number[upper][k] || words[upper][k])) ||
                                      (number[upper][k] && !signs[lower][k]));
    });
  };
  const auto partial = [&](size_t i) {
    return !text_line[i] && !ruled[i] && !filled[i].empty() && (filled[i].size() == 1 || filled[i].size() < widest);
  };
  // The distance between neighbouring rows of several cells, where less
  // than a few lines' worth of whitespace lies between them (a table's
  // heading over a block far down the page tells no distance between rows).
  std::vector<float> pitches;
  for (size_t i = 1; i < n; ++i)
    if (filled[i - 1].size() > 1 && filled[i].size() > 1 && !ruled[i] && !text_line[i] && !text_line[i - 1] &&
        foot_of(lines[i - 1]) - top_of(lines[i]) < kApartRows * height)
      pitches.push_back(centre_of(lines[i - 1]) - centre_of(lines[i]));
  // Whether line i and the next are one row.
  std::vector<bool> linked(n, false);
  if (!pitches.empty()) {
    const float reach = kWrapPitch * median(pitches);
    // How far apart two lines stand: by their pieces of a column both
    // have text in, the nearest two (a cell's lines follow one another
    // wherever the row's other cells stand, and a piece drawn taller or
    // clipped moves nothing), else by their first words.
    const auto apart = [&](size_t i, size_t j) {
      float nearest = std::numeric_limits<float>::infinity();
      for (size_t k = 0; k < cells[i].size(); ++k)
        if (!cells[i][k].empty() && !cells[j][k].empty())
          nearest = std::min(nearest, std::fabs(centre_of(*cells[i][k].front()) - centre_of(*cells[j][k].front())));
      return std::isfinite(nearest) ? nearest : std::fabs(centre_of(lines[i]) - centre_of(lines[j]));
    };
    // Lines set one under the other as close as their letters' boxes
    // allow, or closer, are lines of one text: a cell's lines, however
    // many of them the table's rows hold (and so its usual distance
    // between lines with several cells is theirs).
    const auto near = [&](size_t i, size_t j) {
      return apart(i, j) < std::max(reach, std::min(lines[i].front().height, lines[j].front().height));
    };
    constexpr float kNone = std::numeric_limits<float>::infinity();
    // The nearest line to i, one way, with text in each of i's columns,
    // over lines near it with none there; and how far it lies. A line
    // with text in i's columns alone is that line where the row's other
    // values lie between the two (centred on the cell); else it is one
    // more line of the same cells, and the nearest is the line past them,
    // each near the one before, that has text in more columns (the row's
    // values level with the cell's first line or its last), at the
    // distance of the first. Lines of the same columns with no such line
    // beside them are a list or an address: none.
    const auto nearest = [&](size_t i, bool up) -> std::pair<size_t, float> {
      std::optional<float> first;
      bool values_between = false;
      for (size_t j = i, last = i; up ? j-- > 0 : ++j < n;) {
        if (ruled[j] || text_line[j] || !near(last, j)) break;
        size_t shared = 0;
        for (size_t k : filled[i]) shared += !cells[j][k].empty();
        if (shared == 0) {
          values_between = values_between || !filled[j].empty();
          continue;
        }
        if (shared < filled[i].size() || !one_text(i, j)) break;
        const float left = cells[i][filled[i].front()].front()->left;
        const float right = cells[i][filled[i].back()].back()->right;
        if (ruled_apart(level, lines[std::min(last, j)], lines[std::max(last, j)], left, right)) break;
        if (!first) first = apart(i, j);
        if (filled[j].size() > filled[i].size() || (values_between && last == i)) return {j, *first};
        last = j;
      }
      return {i, kNone};
    };
    for (size_t i = 0; i < n; ++i) {
      if (!partial(i)) continue;
      // A line of several cells continues the nearer too: a row whose
      // cells wrap in two columns, its values level with its first line,
      // its last or between.
      const auto [above, up] = nearest(i, true);
      const auto [below, down] = nearest(i, false);
      // Lines as near above as below are evenly spaced rows, a list.
      if (std::min(up, down) == kNone || std::fabs(up - down) < kAligned * lines[i].front().height) continue;
      const auto [from, to] = up < down ? std::pair{above, i} : std::pair{i, below};
      for (size_t j = from; j < to; ++j) linked[j] = true;
    }
    // A heading of several lines over its columns, set on the foot of its
    // row: lines at the top of a block (none above within a row's reach),
    // each with text in its columns only, each within its column, each
    // line's columns among the next one's, down to a row that has text in
    // all of them. Evenly spaced as they are, they read as one heading, not
    // as a list. The first column is left out: titles, notes and lists
    // stand there above a table.
    const auto within_columns = [&](size_t i) {
      // Without the column taken out as running text beside the table.
      if (cells[i].size() != boundaries.size() + 1 || filled[i].front() == 0) return false;
      for (size_t k : filled[i]) {
        const float left = k == 0 ? -kNone : boundaries[k - 1], right = k == boundaries.size() ? kNone : boundaries[k];
        for (const TextWord* w : cells[i][k])
          if (w->left < left || w->right > right) return false;
      }
      return true;
    };
    const auto among = [&](size_t i, size_t j) {
      return std::includes(filled[j].begin(), filled[j].end(), filled[i].begin(), filled[i].end());
    };
    const auto joins = [&](size_t i, size_t j) {
      return !text_line[j] && !ruled[j] && apart(i, j) < reach && among(i, j) && one_text(i, j) &&
             !ruled_apart(level, lines[i], lines[j], lines[j].front().left, lines[j].back().right);
    };
    for (size_t top = 0; top < n; ++top) {
      if (!partial(top) || (top > 0 && apart(top - 1, top) < reach)) continue;
      size_t foot = top;
      while (foot + 1 < n && partial(foot) && within_columns(foot) && joins(foot, foot + 1)) ++foot;
      if (foot >= top + 2 && !partial(foot))
        for (size_t j = top; j < foot; ++j) linked[j] = true;
    }
  }
  for (size_t i = n - 1; i-- > 0;)
    if (linked[i]) ends[i] = ends[i + 1];
  for (size_t i = 0; i < n; ++i)
    if (ruled[i]) ends[i] = ruled[i];
  return ends;
}

// Whether a line is a row of cells: a cell gap or a border parts it.
bool is_table_row(const TextLine& line, float cell_gap) {
  for (size_t k = 1; k < line.size(); ++k)
    if (line[k].left - line[k - 1].right >= cell_gap || line[k].border) return true;
  return false;
}


// The gaps between the words of a paragraph's line are even: the widest
// no more than this many times the narrowest, and a few hundredths of a
// height. A gap after the end of a sentence may be wider (two spaces).
constexpr float kEvenGaps = 1.5f;

bool ends_sentence(std::string_view word) {
  return !word.empty() && (word.back() == '.' || word.back() == '!' || word.back() == '?' || word.back() == ':');
}

// Whether a line's words are set as running text is: words of letters
// enough, the gaps between them even.
bool evenly_spaced_words(const TextLine& line, float height) {
  const auto words = size_t(std::count_if(line.begin(), line.end(), [](const TextWord& w) { return has_letter(w.text); }));
  if (words < kLeastTextWords) return false;
  float narrowest = std::numeric_limits<float>::infinity(), widest = 0;
  for (size_t k = 1; k < line.size(); ++k) {
    const float gap = line[k].left - line[k - 1].right;
    narrowest = std::min(narrowest, gap);
    if (!ends_sentence(line[k - 1].text)) widest = std::max(widest, gap);
  }
  return widest <= kEvenGaps * std::max(narrowest, 0.0f) + kAligned * height;
}

// Whether a line that no cell gap or border parts is a line of a
// paragraph: it runs across a boundary between the table's columns, its
// words spaced evenly, as running text is set, not as cells a few points
// apart are.
bool is_paragraph_line(const TextLine& line, const std::vector<float>& boundaries, float height) {
  if (std::none_of(boundaries.begin(), boundaries.end(),
                   [&](float b) { return line.front().left < b && b < line.back().right; }))
    return false;
  return evenly_spaced_words(line, height);
}

// The widest stretch from `left` to `right` that no word of a line covers.
float widest_open(const TextLine& line, float left, float right) {
  float widest = 0, from = left;
  for (const auto& w : line) {
    if (w.right <= from || w.left >= right) continue;
    widest = std::max(widest, w.left - from);
    from = std::max(from, w.right);
  }
  return std::max(widest, right - from);
}

// Whether line i is a line of a justified paragraph whose word gaps are
// as wide as cells': its words spaced evenly, and a line next to it (no
// more than two heights away, starting at the same left edge) has words
// across most of its gaps, leaving open less than half of each. Rows of
// a table leave their gaps open down the page, one under the other; the
// gaps of a paragraph's lines fall anywhere.
// Lines of a paragraph: no more than two heights apart, starting at the
// same left edge.
bool next_in_paragraph(const TextLine& a, const TextLine& b, float height) {
  return std::fabs(a.front().left - b.front().left) <= kAligned * height &&
         std::fabs(centre_of(a) - centre_of(b)) <= 2 * height;
}

// Whether a line's words are spaced as a paragraph's: evenly, no border
// between them.
bool spaced_as_paragraph(const TextLine& line, float height) {
  return line.size() >= 2 && std::none_of(line.begin(), line.end(), [](const TextWord& w) { return w.border; }) &&
         evenly_spaced_words(line, height);
}

bool is_justified_line(const std::vector<TextLine>& lines, size_t i, float height) {
  const TextLine& line = lines[i];
  if (!spaced_as_paragraph(line, height)) return false;
  const auto crosses_gaps = [&](size_t j) {
    const TextLine& other = lines[j];
    if (!next_in_paragraph(other, line, height)) return false;
    size_t crossed = 0;
    for (size_t k = 1; k < line.size(); ++k) {
      const float left = line[k - 1].right, right = line[k].left;
      crossed += 2 * widest_open(other, left, right) < right - left;
    }
    return 2 * crossed > line.size() - 1;
  };
  return (i > 0 && crosses_gaps(i - 1)) || (i + 1 < lines.size() && crosses_gaps(i + 1));
}

// Whether line i, a row of cells by its gaps (`table_row`), is a line of a
// paragraph set wide, as a justified line is before a word too long to
// end it or a short last line: its words spaced evenly, a line of the
// paragraph next to it that is no row of cells, and no row of cells next
// to it. The rows of a table come two or more together.
bool is_widened_line(const std::vector<TextLine>& lines, const std::vector<bool>& table_row, size_t i, float height) {
  if (!spaced_as_paragraph(lines[i], height)) return false;
  bool paragraph = false;
  for (const size_t j : {i - 1, i + 1}) {
    if (j >= lines.size() || std::fabs(centre_of(lines[j]) - centre_of(lines[i])) > 2 * height) continue;
    if (table_row[j]) return false;
    paragraph = paragraph || next_in_paragraph(lines[j], lines[i], height);
  }
  return paragraph;
}

}  // namespace

namespace {

// What a page shows, gathered once before any decision is taken: its
// lines of pieces, their usual height, the lines too large to be rows
// (titles), the lines that a cell gap or a border parts (rows of cells)
// but for lines of justified paragraphs,
// those of them that text crosses from side to side (a header over several
// columns), the gutters most rows leave wide, and the level borders.
struct PageEvidence {
  std::vector<TextLine> lines;
  float height = 1;
  std::vector<bool> large, table_row, across, justified;
  std::vector<Span> wide;
  std::vector<Border> level, all_borders;
};

// What the lines show, measured in `height` (their own median where none
// is given: a stretch of a page is measured as the page is).
PageEvidence evidence_of_lines(std::vector<TextLine> lines, const std::vector<Border>& borders,
                               std::optional<float> height = std::nullopt) {
  PageEvidence page;
  page.lines = std::move(lines);
  // Positions that are not numbers cannot be placed.
  for (auto& line : page.lines)
    std::erase_if(line, [](const TextWord& w) { return !std::isfinite(w.left) || !std::isfinite(w.right); });
  std::erase_if(page.lines, [](const TextLine& line) { return line.empty(); });
  const size_t n = page.lines.size();
  page.height = height ? *height : median_height(page.lines);
  page.large.resize(n);
  page.table_row.resize(n);
  page.across.resize(n);
  page.justified.resize(n);
  for (size_t i = 0; i < n; ++i) {
    page.large[i] = median_height({page.lines[i]}) >= kLargeLine * page.height;
    page.table_row[i] = !page.large[i] && is_table_row(page.lines[i], kCellGap * page.height);
    // A justified line's wide gaps are no cells' gaps.
    page.justified[i] = page.table_row[i] && is_justified_line(page.lines, i, page.height);
    if (page.justified[i]) page.table_row[i] = false;
  }
  const std::vector<bool> rows = page.table_row;
  for (size_t i = 0; i < n; ++i)
    if (rows[i] && is_widened_line(page.lines, rows, i, page.height)) {
      page.justified[i] = true;
      page.table_row[i] = false;
    }
  page.wide = wide_gutters(page.lines, page.table_row, page.height, page.across);
  for (const auto& b : borders)
    if (b.across) page.level.push_back(b);
  page.all_borders = borders;
  return page;
}

PageEvidence gather_evidence(const std::vector<PositionedChar>& chars, const std::vector<Border>& borders) {
  return evidence_of_lines(group_chars_into_lines(chars, kPieceGap, true, borders), borders);
}

// What the page shows from line `first` to `end` alone, as if nothing else
// were on it: its lines, the page's usual height, and the borders drawn
// in its stretch of the page (from halfway to the line before it to
// halfway to the line after it).
PageEvidence region_evidence(const PageEvidence& page, size_t first, size_t end) {
  PageEvidence region;
  const auto slice = [&](const std::vector<bool>& all) {
    return std::vector<bool>(all.begin() + std::ptrdiff_t(first), all.begin() + std::ptrdiff_t(end));
  };
  region.lines.assign(page.lines.begin() + std::ptrdiff_t(first), page.lines.begin() + std::ptrdiff_t(end));
  region.height = page.height;
  region.large = slice(page.large);
  region.table_row = slice(page.table_row);
  region.justified = slice(page.justified);
  region.across.assign(end - first, false);
  region.wide = wide_gutters(region.lines, region.table_row, region.height, region.across);
  constexpr float kInfinity = std::numeric_limits<float>::infinity();
  const float high = first == 0 ? kInfinity : (foot_of(page.lines[first - 1]) + top_of(page.lines[first])) / 2;
  const float low = end == page.lines.size() ? -kInfinity : (foot_of(page.lines[end - 1]) + top_of(page.lines[end])) / 2;
  for (const auto& b : page.all_borders) {
    const bool within = b.across ? low <= b.at && b.at <= high : b.from <= high && b.to >= low;
    if (!within) continue;
    region.all_borders.push_back(b);
    if (b.across) region.level.push_back(b);
  }
  return region;
}

// The lines that find the columns: rows of cells that no text crosses.
std::vector<bool> column_finding_rows(const PageEvidence& page) {
  std::vector<bool> finds(page.lines.size());
  for (size_t i = 0; i < finds.size(); ++i) finds[i] = page.table_row[i] && !page.across[i];
  return finds;
}

// The strips between the columns of a stretch of a page's lines, read
// as if they stood alone on it; and how many of its lines find them.
struct RegionColumns {
  std::vector<Span> gutters;
  size_t rows = 0;
};

RegionColumns region_columns(const PageEvidence& region) {
  const auto finds = column_finding_rows(region);
  const auto parting = parting_borders(region.lines, finds, region.all_borders, region.height);
  return {column_boundaries(region.lines, finds, region.height, region.wide, parting),
          size_t(std::count(finds.begin(), finds.end(), true))};
}

// Whitespace this many heights tall or more between two lines (a blank
// line's worth) parts two blocks of lines.
constexpr float kBlockGap = 1.0f;
// A block with this many rows of cells or more has columns of its own.
constexpr size_t kLeastBlockRows = 2;

bool overlap(const Span& a, const Span& b, float slack) { return a.left <= b.right + slack && b.left <= a.right + slack; }

// Whether two sets of strips between columns are the same columns: as
// many, each overlapping the other's in its place.
bool same_gutters(const std::vector<Span>& a, const std::vector<Span>& b, float slack) {
  if (a.size() != b.size()) return false;
  for (size_t k = 0; k < a.size(); ++k)
    if (!overlap(a[k], b[k], slack)) return false;
  return true;
}

// Whether each strip of `a` lies where `b` has one: a block's columns
// are parted where the other's are, or where it has none of its own.
bool gutters_within(const std::vector<Span>& a, const std::vector<Span>& b, float slack) {
  return std::all_of(a.begin(), a.end(), [&](const Span& s) {
    return std::any_of(b.begin(), b.end(), [&](const Span& t) { return overlap(s, t, slack); });
  });
}

// The page's tables, each a run of lines read on a grid of its own: a
// table's columns stand where its own rows leave them, not where another
// table's on the same page do. Lines join the table above them, down the
// page; a row of cells that does not lie in its columns (a word across a
// gutter, a gap where it has none) starts a block of rows (up to a line of
// another kind or a blank line's worth of whitespace) that is another
// table when each has rows of cells of its own and the columns of the two
// together are not those of the one with more rows (nor those of the
// other, with all of its columns among them), or leave a row's gap
// between cells inside a column: two tables whose columns stand at
// different places. A block of a table whose rows leave a column
// empty or fill one more fits the other's columns and stays; so does a
// line that is no row of cells (a title, a note, a wrapped cell's line).
// Whether a row of cells lies in the columns that `gutters` part: none of
// its words across one (unless `gaps_only`: a heading over several), each
// of its gaps between cells at one.
bool row_fits(const TextLine& line, const std::vector<Span>& gutters, float cell_gap, float slack, bool gaps_only = false) {
  for (size_t k = 0; k < line.size(); ++k) {
    const auto& w = line[k];
    if (!gaps_only && std::any_of(gutters.begin(), gutters.end(),
                    [&](const Span& g) { return w.left < g.left - slack && w.right > g.right + slack; }))
      return false;
    if (k == 0 || (w.left - line[k - 1].right < cell_gap && !w.border)) continue;
    const Span gap{line[k - 1].right, w.left};
    if (std::none_of(gutters.begin(), gutters.end(), [&](const Span& g) { return overlap(gap, g, slack); }))
      return false;
  }
  return true;
}

std::vector<std::pair<size_t, size_t>> table_regions(const PageEvidence& page) {
  std::vector<std::pair<size_t, size_t>> regions;
  const size_t n = page.lines.size();
  if (n == 0) return regions;
  const float slack = kBorderSlack * page.height, cell_gap = kCellGap * page.height;
  regions.emplace_back(0, 0);
  // The columns of the table read so far, while no line added since
  // could have moved them.
  std::optional<RegionColumns> current;
  size_t rows = 0;
  for (size_t i = 0; i < n;) {
    auto& [region_first, region_end] = regions.back();
    if (!page.table_row[i] || rows < kLeastBlockRows) {
      rows += page.table_row[i];
      region_end = ++i;
      current.reset();
      continue;
    }
    if (!current) current = region_columns(region_evidence(page, region_first, region_end));
    if (current->rows < kLeastBlockRows || row_fits(page.lines[i], current->gutters, cell_gap, slack)) {
      ++rows;
      region_end = ++i;
      continue;
    }
    // A row out of the table's columns: the block of rows of cells it
    // starts, up to a line of another kind or a blank line, is another
    // table where its columns and the table's are not one grid.
    size_t end = i + 1;
    while (end < n && page.table_row[end] &&
           foot_of(page.lines[end - 1]) - top_of(page.lines[end]) < kBlockGap * page.height)
      ++end;
    const auto block = region_columns(region_evidence(page, i, end));
    bool apart = false;
    if (block.rows >= kLeastBlockRows) {
      const auto both = region_columns(region_evidence(page, region_first, end));
      // The columns of the part with more rows tell: a few rows leave
      // strips open that the table's other rows fill.
      const auto& more = block.rows > current->rows ? block : *current;
      const auto& fewer = block.rows > current->rows ? *current : block;
      const bool one_grid =
          same_gutters(both.gutters, more.gutters, slack) ||
          (same_gutters(both.gutters, fewer.gutters, slack) && gutters_within(more.gutters, both.gutters, slack));
      // And every row keeps its gaps between cells at columns' edges.
      bool rows_fit = true;
      for (size_t j = region_first; j < end && rows_fit; ++j)
        rows_fit = !page.table_row[j] || row_fits(page.lines[j], both.gutters, cell_gap, slack, true);
      apart = !one_grid || !rows_fit;
    }
    if (apart) {
      regions.emplace_back(i, end);
      current = block;
      rows = block.rows;
    } else {
      region_end = end;
      rows += end - i;
      current.reset();
    }
    i = end;
  }
  return regions;
}

// Lines of paragraphs above, under or between tables: each a row of one
// cell; the lines that follow one at its left edge, closer than two
// lines' height, with it.
std::vector<bool> paragraph_lines(const PageEvidence& page, const std::vector<float>& boundaries) {
  const auto& lines = page.lines;
  std::vector<bool> text_line(lines.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    if (page.table_row[i] || page.large[i]) continue;
    const bool follows = i > 0 && text_line[i - 1] &&
                         std::fabs(lines[i].front().left - lines[i - 1].front().left) <= kAligned * page.height &&
                         centre_of(lines[i - 1]) - centre_of(lines[i]) < 2 * page.height;
    text_line[i] = follows || page.justified[i] || is_paragraph_line(lines[i], boundaries, page.height);
  }
  return text_line;
}

using LineCells = std::vector<std::vector<const TextWord*>>;

// One past the last word of the run of a line's words from `first` that
// spaces drawn between them join (words a border parts are never joined).
size_t run_on_end(const TextLine& line, size_t first) {
  size_t end = first + 1;
  while (end < line.size() && line[end - 1].spaced) ++end;
  return end;
}

// Whether an upright border is drawn across the text from the left of
// `first` to the right of `last`, words of one line.
bool drawn_over(const std::vector<Border>& borders, const TextWord& first, const TextWord& last) {
  const float middle = first.top - first.height / 2;
  return std::any_of(borders.begin(), borders.end(), [&](const Border& b) {
    return !b.across && first.left < b.at && b.at < last.right && b.from < middle && middle < b.to;
  });
}

// Each line's pieces by column. Rows that find the columns go piece by
// piece, but for a text run on over a drawn border into the empty cell
// beside it, which stays whole where it starts. The other lines go by the pieces of text a cell gap or a drawn
// space parts (phrases): a phrase crossing a boundary, of a line set
// aside or of a paragraph, stays whole in the first column it covers, as
// a merged cell or a title prints; one that parts where a boundary falls
// between its words is split there.
std::vector<LineCells> cells_by_column(const PageEvidence& page, const std::vector<bool>& finds_columns,
                                       const std::vector<Span>& gutters, const std::vector<float>& boundaries,
                                       const std::vector<bool>& text_line) {
  std::vector<LineCells> cells(page.lines.size());
  for (size_t i = 0; i < page.lines.size(); ++i) {
    const auto& line = page.lines[i];
    cells[i].resize(boundaries.size() + 1);
    const auto column = [&](const TextWord& w) { return column_at((w.left + w.right) / 2, boundaries); };
    if (finds_columns[i]) {
      for (size_t first = 0; first < line.size();) {
        const size_t end = run_on_end(line, first);
        // Words drawn one after the other, the spaces between them drawn
        // too, over a border between two columns: one cell's text.
        const bool run_on = column(line[first]) != column(line[end - 1]) &&
                            drawn_over(page.all_borders, line[first], line[end - 1]);
        for (size_t k = first; k < end; ++k) cells[i][column(line[run_on ? first : k])].push_back(&line[k]);
        first = end;
      }
      continue;
    }
    // A column's gutter parts this line at a gap of its own that no drawn
    // space fills, where it has one in the gutter, though narrower than a
    // cell gap (a number close to the text before it).
    std::vector<float> cuts = boundaries;
    for (size_t g = 0; g < gutters.size(); ++g)
      for (size_t k = 1; k < line.size(); ++k)
        if (!line[k - 1].spaced && line[k - 1].right < gutters[g].right && gutters[g].left < line[k].left)
          cuts[g] = (line[k - 1].right + line[k].left) / 2;
    const auto cut_column = [&](float x) { return column_at(x, cuts); };
    const float cell_gap = kCellGap * std::max(page.height, median_height({line}));
    for (size_t first = 0; first < line.size();) {
      size_t end = first + 1;
      // A paragraph's line is one phrase, however wide its word gaps.
      while (end < line.size() && !line[end].apart &&
             (text_line[i] || line[end - 1].spaced || line[end].left - line[end - 1].right < cell_gap))
        ++end;
      bool fits = !page.large[i] && !text_line[i];
      for (size_t k = first; k < end && fits; ++k)
        fits = cut_column(line[k].left) == cut_column(line[k].right) &&
               (k + 1 == end || !line[k].spaced || cut_column(line[k].right) == cut_column(line[k + 1].left));
      const size_t whole = cut_column(line[first].left);
      for (size_t k = first; k < end; ++k)
        cells[i][fits ? cut_column((line[k].left + line[k].right) / 2) : whole].push_back(&line[k]);
      first = end;
    }
  }
  return cells;
}

// A cell merged over several ruled columns (a heading over the columns it
// groups) is drawn as one box: upright borders on its two sides, level
// ones over and under it, and no upright border inside it at its row,
// though the columns it spans are ruled in the rows next to it. Its text
// is centred in the box, so its middle falls in whichever column lies
// there; a sheet holds that text in the first column of the merge, where
// the box begins. Text set in a box that spans one column, or not centred
// in it (running on from the left into empty cells), is left where it is.
void merged_cells_to_first_column(const PageEvidence& page, const std::vector<Span>& gutters,
                                  std::vector<LineCells>& cells) {
  if (gutters.empty()) return;
  std::vector<Border> upright;
  for (const auto& b : page.all_borders)
    if (!b.across) upright.push_back(b);
  if (upright.empty()) return;
  const float slack = kBorderSlack * page.height;
  // The column that starts at a border: past every strip between columns
  // that begins at or before it.
  const auto first_column_after = [&](float x) {
    return size_t(std::count_if(gutters.begin(), gutters.end(), [&](const Span& g) { return g.left - slack <= x; }));
  };
  for (size_t i = 0; i < cells.size(); ++i) {
    const auto& line = page.lines[i];
    const float y = centre_of(line);
    const auto crosses = [&](const Border& b) { return b.from <= y && y <= b.to; };
    // The box each piece lies in: the nearest upright borders at its row on
    // either side of it.
    struct Box {
      float left, right;
      std::vector<const TextWord*> words;
    };
    std::vector<Box> boxes;
    for (const auto& w : line) {
      std::optional<float> left, right;
      for (const auto& b : upright) {
        if (!crosses(b)) continue;
        if (b.at <= w.left + slack && (!left || b.at > *left)) left = b.at;
        if (b.at >= w.right - slack && (!right || b.at < *right)) right = b.at;
      }
      if (!left || !right) continue;
      if (!boxes.empty() && boxes.back().left == *left && boxes.back().right == *right) boxes.back().words.push_back(&w);
      else boxes.push_back({*left, *right, {&w}});
    }
    for (const auto& box : boxes) {
      const size_t first = first_column_after(box.left);
      if (first >= cells[i].size()) continue;
      const bool elsewhere = std::any_of(box.words.begin(), box.words.end(), [&](const TextWord* w) {
        const auto& in = cells[i][first];
        return std::find(in.begin(), in.end(), w) == in.end();
      });
      if (!elsewhere) continue;
      const float text_middle = (box.words.front()->left + box.words.back()->right) / 2;
      if (std::fabs(text_middle - (box.left + box.right) / 2) > page.height) continue;
      // The columns it spans are ruled next to its row; level borders close
      // the box over and under its text.
      const bool ruled_inside = std::any_of(upright.begin(), upright.end(), [&](const Border& b) {
        return box.left + slack < b.at && b.at < box.right - slack && !crosses(b) &&
               std::min(std::fabs(b.from - y), std::fabs(b.to - y)) < 2 * page.height;
      });
      const auto closed = [&](bool over) {
        return std::any_of(page.level.begin(), page.level.end(), [&](const Border& b) {
          return (over ? b.at > y : b.at < y) && std::fabs(b.at - y) < 2 * page.height &&
                 b.from <= box.left + slack && b.to >= box.right - slack;
        });
      };
      if (!ruled_inside || !closed(true) || !closed(false)) continue;
      for (auto& column : cells[i])
        std::erase_if(column, [&](const TextWord* w) {
          return std::find(box.words.begin(), box.words.end(), w) != box.words.end();
        });
      auto& into = cells[i][first];
      into.insert(into.end(), box.words.begin(), box.words.end());
      std::sort(into.begin(), into.end(), [](const TextWord* a, const TextWord* b) { return a->left < b->left; });
    }
  }
}

// A line that a boundary does not part (one drawn only across the rows of
// a nested table) reads across it: the two columns it parts are one cell
// of that line, and the line's cells after it move one column left.
void join_across_unparted(const PageEvidence& page, const std::vector<BoundaryReach>& reach,
                          std::vector<LineCells>& cells) {
  for (size_t i = 0; i < cells.size(); ++i)
    for (size_t k = reach.size(); k-- > 0;) {
      if (reach[k].parts(centre_of(page.lines[i]))) continue;
      auto& line = cells[i];
      line[k].insert(line[k].end(), line[k + 1].begin(), line[k + 1].end());
      line.erase(line.begin() + std::ptrdiff_t(k + 1));
      line.emplace_back();
    }
}

// Running text in the first column or the last is a block of its own,
// read before the table or after it, each line a row: its lines are not
// rows of the table, though they lie level with them. Takes that column
// out of `cells` and `columns`, its lines into `before` or `after`.
void take_out_running_text(const PageEvidence& page, std::vector<LineCells>& cells, size_t& columns,
                           std::vector<std::vector<std::string>>& before, std::vector<std::vector<std::string>>& after) {
  for (const size_t k : {size_t{0}, columns - 1}) {
    if (columns < 2 || !is_running_text(page.lines, cells, k, page.height)) continue;
    for (size_t i = 0; i < page.lines.size(); ++i)
      if (!cells[i][k].empty()) (k == 0 ? before : after).push_back({cell_text(cells[i][k])});
    for (auto& line_cells : cells) line_cells.erase(line_cells.begin() + std::ptrdiff_t(k));
    --columns;
    return;
  }
}

// The texts of the rows: each row's lines' pieces of a column, one after
// the other, as that cell's text; a row with no text left out.
void append_rows(const std::vector<LineCells>& cells, const std::vector<size_t>& ends, size_t columns,
                 std::vector<std::vector<std::string>>& texts) {
  for (size_t first = 0; first < cells.size();) {
    const size_t end = ends[first];
    auto& row = texts.emplace_back();
    for (size_t k = 0; k < columns; ++k) {
      std::string text;
      for (size_t i = first; i < end; ++i) {
        const auto piece = cell_text(cells[i][k]);
        if (piece.empty()) continue;
        if (!text.empty()) text += ' ';
        text += piece;
      }
      row.push_back(std::move(text));
    }
    first = end;
    while (!row.empty() && row.back().empty()) row.pop_back();
    // A line of the running text alone leaves no row of the table.
    if (row.empty()) texts.pop_back();
  }
}

}  // namespace

namespace {

// The rows of one table region read on its own grid: columns, paragraphs,
// cells, merged cells, running text beside the table, rows, numbers.
std::vector<SheetRow> region_rows(const PageEvidence& page) {
  const auto finds_columns = column_finding_rows(page);
  const auto parting = parting_borders(page.lines, finds_columns, page.all_borders, page.height);
  const auto gutters = column_boundaries(page.lines, finds_columns, page.height, page.wide, parting);
  std::vector<float> boundaries;
  for (const auto& g : gutters) boundaries.push_back((g.left + g.right) / 2);
  const auto text_line = paragraph_lines(page, boundaries);
  auto cells = cells_by_column(page, finds_columns, gutters, boundaries, text_line);
  merged_cells_to_first_column(page, gutters, cells);
  join_across_unparted(page, boundary_reach(gutters, parting, page.all_borders, page.height), cells);
  size_t columns = boundaries.size() + 1;
  std::vector<std::vector<std::string>> texts, after;
  texts.reserve(page.lines.size());
  take_out_running_text(page, cells, columns, texts, after);
  append_rows(cells, row_ends(page.lines, cells, page.level, text_line, boundaries, page.height), columns, texts);
  std::move(after.begin(), after.end(), std::back_inserter(texts));
  return parse_cells(texts, columns);
}

}  // namespace

namespace {

// The rows of a stretch of a page: its tables found first, then each read
// alone.
void append_stretch_rows(const PageEvidence& page, std::vector<SheetRow>& rows) {
  const auto regions = table_regions(page);
  if (regions.size() == 1) {
    auto more = region_rows(page);
    std::move(more.begin(), more.end(), std::back_inserter(rows));
    return;
  }
  for (const auto& [first, end] : regions) {
    auto more = region_rows(region_evidence(page, first, end));
    std::move(more.begin(), more.end(), std::back_inserter(rows));
  }
}

// Columns of running text run this many lines or more, and no more than
// one line in this many is a row of cells (a justified line set wide).
constexpr size_t kLeastColumnLines = 6;
constexpr float kLeastRowsShare = 4;

// The stretches of a page read apart, in reading order: each column of a
// run of lines set in columns of running text only (a paper's, its lines
// level with the next column's but no row of cells with them), and what
// lies between such runs, tables and text across the page, down the page.
// Each stretch's lines are its words of the page's lines. None where no
// such run is on the page: the page is read as one.
std::vector<std::vector<TextLine>> stretches_apart(const PageEvidence& page) {
  std::vector<std::vector<TextLine>> stretches;
  const auto blocks = reading_blocks(page.lines);
  // Blocks [k, end) of one run of lines: each reads as text, over a
  // paper's column of lines (a table's wrapped cells beside each other run
  // a few lines, a row's).
  // A column of text: most of its lines no row of cells (a cell gap or a
  // border between two words), as a table's would be.
  const float cell_gap = kCellGap * page.height;
  const auto column_of_text = [&](const ReadingBlock& block) {
    size_t rows = 0;
    for (size_t i = block.first; i < block.end; ++i) {
      const auto words = block_words(page.lines, block, i);
      for (size_t w = 1; w < words.size(); ++w)
        if (words[w]->left - words[w - 1]->right >= cell_gap || words[w]->border) {
          ++rows;
          break;
        }
    }
    return block.text && kLeastRowsShare * float(rows) < float(block.end - block.first);
  };
  const auto text_run = [&](size_t k, size_t& end) {
    end = k + 1;
    if (blocks[k].gutters.empty() || blocks[k].end - blocks[k].first < kLeastColumnLines) return false;
    bool text = column_of_text(blocks[k]);
    for (; end < blocks.size() && blocks[end].first == blocks[k].first && !blocks[end].gutters.empty(); ++end)
      text = text && column_of_text(blocks[end]);
    return text;
  };
  std::vector<TextLine> between;
  const auto add = [&](std::vector<TextLine>& into, const ReadingBlock& block) {
    for (size_t i = block.first; i < block.end; ++i) {
      TextLine line;
      for (const TextWord* w : block_words(page.lines, block, i)) line.push_back(*w);
      if (line.empty()) continue;
      // A space drawn to a word beyond the block joins it to nothing.
      line.back().spaced = line.back().crossed = false;
      into.push_back(std::move(line));
    }
  };
  bool apart = false;
  for (size_t k = 0, end = 0; k < blocks.size(); k = end) {
    if (!text_run(k, end)) {
      // Whole lines, as a page read as one sees them.
      for (size_t i = blocks[k].first; i < blocks[end - 1].end; ++i) between.push_back(page.lines[i]);
      continue;
    }
    apart = true;
    if (!between.empty()) stretches.push_back(std::move(between));
    between.clear();
    for (size_t b = k; b < end; ++b) {
      std::vector<TextLine> column;
      add(column, blocks[b]);
      if (!column.empty()) stretches.push_back(std::move(column));
    }
  }
  if (!apart) return {};
  if (!between.empty()) stretches.push_back(std::move(between));
  return stretches;
}

}  // namespace

std::vector<SheetRow> table_rows(const std::vector<PositionedChar>& chars, const std::vector<Border>& borders) {
  // The evidence first, then the stretches read apart, then the tables of
  // each, then each table alone.
  const PageEvidence page = gather_evidence(chars, borders);
  std::vector<SheetRow> rows;
  const auto stretches = stretches_apart(page);
  if (stretches.empty()) {
    append_stretch_rows(page, rows);
    return rows;
  }
  for (const auto& lines : stretches) {
    append_stretch_rows(evidence_of_lines(lines, borders, page.height), rows);
  }
  return rows;
}

Sheet extract_page_tables(const ShownChars& page, int page_number, const ShownBorders& borders) {
  Sheet sheet;
  sheet.name = fmt::format("Page {}", page_number);
  for (int q : directions_by_size(page)) {
    auto rows = table_rows(page[size_t(q)], borders[size_t(q)]);
    for (const auto& row : rows) sheet.rows.push_back(row);
  }
  return sheet;
}

// Each page's rows, cells as null (empty), text or number, as JSON; null
// for a page without characters.
Status page_tables_body(const HelperArgs& args, FrameWriter& out) {
  return answer_shown_pages(args, out, [](const ShownChars& shown, const PdfiumDoc* doc, const PdfiumPage* page) -> std::string {
    if (directions_by_size(shown).empty()) return "null";
    const ShownBorders borders = doc && page ? page_shown_borders(*doc, *page) : ShownBorders{};
    auto rows = velk::Json::array();
    for (const RowRef row : extract_page_tables(shown, 0, borders).rows) {
      auto cells = velk::Json::array();
      for (const CellRef cell : row) {
        if (const auto* text = std::get_if<std::string_view>(&cell)) cells.push_back(*text);
        else if (const auto* number = std::get_if<double>(&cell)) cells.push_back(*number);
        else cells.push_back(nullptr);
      }
      rows.push_back(std::move(cells));
    }
    return rows.dump(-1, ' ', false, velk::Json::error_handler_t::replace);
  });
}

Result<std::vector<Sheet>> extract_pdf_tables(const std::filesystem::path& pdf, std::stop_token stop) {
  VELK_TRY_ASSIGN(items, shown_page_items("page_tables", pdf, stop));
  std::vector<Sheet> sheets;
  for (size_t i = 0; i < items.size(); ++i) {
    const auto page = velk::Json::parse(items[i], nullptr, false);
    if (page.is_null()) continue;
    if (!page.is_array()) return damaged_answer_error();
    Sheet sheet{fmt::format("Page {}", i + 1), {}};
    for (const auto& cells : page) {
      if (!cells.is_array()) return damaged_answer_error();
      SheetRow row;
      for (const auto& cell : cells) {
        if (cell.is_string()) row.push_back(text_cell(cell.get<std::string>()));
        else if (cell.is_number()) row.push_back(number_cell(cell.get<double>()));
        else if (cell.is_null()) row.push_back(EmptyCell{});
        else return damaged_answer_error();
      }
      sheet.rows.push_back(std::move(row));
    }
    sheets.push_back(std::move(sheet));
  }
  return sheets;
}

}  // namespace velk
