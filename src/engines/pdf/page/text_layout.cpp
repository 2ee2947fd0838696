#include "engines/pdf/page/text_layout.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

#include <fribidi.h>

#include "core/text_rules.h"

namespace velk {

namespace {

// Characters closer than this many heights form one word: narrower than any
// space (a justified line's, or a gap drawn without a space character),
// wider than the room between kerned letters. Words are parted by a space.
constexpr float kTextWordGap = 0.1f;
// The narrowest gap, in heights, that parts two columns of text: wider than
// any space between words of a line, narrower than the gutter of a page set
// in columns.
constexpr float kGutter = 0.8f;
// Nor narrower than this many of the lines' spaces: in a monospaced font a
// space is as wide as a letter, and spaces line up down the page.
constexpr float kGutterSpaces = 2.5f;
// A space, in heights, where the font does not tell its width.
constexpr float kGuessedSpace = 0.3f;
// Columns are read one after the other only where a run of lines shares
// their gutter: columns of running text (lines of some words, some words
// wide), and a table beside them whose rows are not level with their lines.
// A table, whose columns hold a word or a number each, is read row by row.
constexpr size_t kLeastColumnLines = 3;
constexpr float kLeastMeanWords = 2.5f;
constexpr float kLeastColumnWidth = 8.0f;
// Lines whose centres lie this many heights apart or less are level, and a
// table and what is beside it are one table when this share of the lines of
// the one with fewer lines are level with a line of the other.
constexpr float kLevel = 0.1f;
constexpr float kLeastLevelShare = 0.5f;
// A block across the page ends the columns above it once this many of its
// lines span their gutters.
constexpr size_t kLeastSpanningLines = 2;

// Characters stand in a column, one under the other, where they lie across
// each other by more than this share of the narrower, each lower than the
// one before by more than this many characters' size and no more than that.
constexpr float kStackedOverlap = 0.5f;
constexpr float kStackedStep = 0.5f;
constexpr float kStackedPitch = 2.0f;
// Text is set in columns where at least this many characters are.
constexpr size_t kLeastStacked = 3;

bool finite_span(const TextWord& w) { return std::isfinite(w.left) && std::isfinite(w.right); }

size_t word_count(const TextWord& w) { return 1 + size_t(std::count(w.text.begin(), w.text.end(), ' ')); }

// The spans merged where they touch or overlap, left to right.
std::vector<Span> merged(std::vector<Span> spans) {
  std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.left < b.left; });
  std::vector<Span> out;
  for (const auto& s : spans) {
    if (!out.empty() && s.left <= out.back().right) out.back().right = std::max(out.back().right, s.right);
    else out.push_back(s);
  }
  return out;
}

// What a line covers: its words, and the gaps between them that spaces
// drawn there cross.
void cover_line(std::vector<Span>& cover, const TextLine& line) {
  for (size_t k = 0; k < line.size(); ++k) {
    const auto& w = line[k];
    if (!finite_span(w)) continue;
    float right = std::max(w.left, w.right);
    if (w.crossed && k + 1 < line.size() && finite_span(line[k + 1])) right = std::max(right, line[k + 1].left);
    cover.push_back({w.left, right});
  }
  cover = merged(std::move(cover));
}

// Which of the regions that `gutters` part a word lies in.
size_t region_of(const TextWord& w, const std::vector<Span>& gutters) {
  const float centre = (w.left + w.right) / 2;
  size_t k = 0;
  while (k < gutters.size() && centre > gutters[k].left) ++k;
  return k;
}

bool reads_right_to_left(const TextWord& w) {
  // Most words are ASCII alone: nothing to decode.
  if (std::all_of(w.text.begin(), w.text.end(), [](char c) { return (unsigned char)c < 0x80; })) return false;
  for (char32_t c : code_points(w.text))
    if (velk::reads_right_to_left(c)) return true;
  return false;
}

// The characters of a line shown left to right, in the order they are read:
// the Unicode bidirectional algorithm run on them as they are shown turns
// right-to-left runs round again, keeps numbers of every script in their
// order, mirrors brackets that read right to left, and places neutral
// punctuation by the line's direction.
std::string read_in_order(const std::string& shown, bool line_rtl) {
  std::u32string text = code_points(shown);
  const auto n = FriBidiStrIndex(text.size());
  std::vector<FriBidiCharType> types(text.size());
  std::vector<FriBidiBracketType> brackets(text.size());
  std::vector<FriBidiLevel> levels(text.size(), 0);
  auto* chars = reinterpret_cast<FriBidiChar*>(text.data());
  fribidi_get_bidi_types(chars, n, types.data());
  fribidi_get_bracket_types(chars, n, types.data(), brackets.data());
  FriBidiParType direction = line_rtl ? FRIBIDI_PAR_RTL : FRIBIDI_PAR_LTR;
  if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), n, &direction, levels.data()) == 0)
    return shown;
  for (size_t i = 0; i < text.size(); ++i) {
    FriBidiChar mirrored = 0;
    if (levels[i] % 2 && fribidi_get_mirror_char(chars[i], &mirrored)) chars[i] = mirrored;
  }
  // Marks come after their letter as shown and stay after it.
  if (fribidi_reorder_line(FRIBIDI_FLAG_REORDER_NSM, types.data(), n, 0, direction, levels.data(), chars, nullptr) == 0)
    return shown;
  std::string out;
  out.reserve(shown.size());
  for (char32_t c : text) append_utf8(out, c);
  return out;
}

}  // namespace

bool reads_right_to_left(char32_t c) {
  return (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF);
}

bool reads_right_to_left(const std::vector<const TextWord*>& words) {
  return std::any_of(words.begin(), words.end(), [](const TextWord* w) { return reads_right_to_left(*w); });
}

std::string words_text(const std::vector<const TextWord*>& words) {
  std::string out;
  size_t rtl_words = 0, ltr_words = 0;
  for (const TextWord* w : words) {
    if (!out.empty()) out += ' ';
    out += w->text;
    const bool rtl = reads_right_to_left(*w);
    rtl_words += rtl;
    // Numbers and signs take the direction of the words around them.
    ltr_words += !rtl && std::any_of(w->text.begin(), w->text.end(), [](char c) {
      return (unsigned char)c >= 0x80 || std::isalpha((unsigned char)c);
    });
  }
  if (rtl_words == 0) return out;
  return read_in_order(out, rtl_words > ltr_words);
}

float space_width(const TextLine& line) {
  std::vector<float> widths;
  for (const auto& w : line)
    if (w.space > 0 && std::isfinite(w.space)) widths.push_back(w.space);
  if (widths.empty()) {
    std::vector<float> heights;
    for (const auto& w : line)
      if (std::isfinite(w.height)) heights.push_back(w.height);
    if (heights.empty()) return kGuessedSpace;
    const auto mid = heights.begin() + std::ptrdiff_t(heights.size() / 2);
    std::nth_element(heights.begin(), mid, heights.end());
    return kGuessedSpace * *mid;
  }
  const auto mid = widths.begin() + std::ptrdiff_t(widths.size() / 2);
  std::nth_element(widths.begin(), mid, widths.end());
  return *mid;
}

namespace {

// A region's words, line by line, between two gutters of a run of lines.
using Region = std::vector<std::vector<const TextWord*>>;

// Each line's words in each region: [region][line].
std::vector<Region> pieces(const std::vector<TextLine>& lines, size_t first, size_t end,
                           const std::vector<Span>& gutters) {
  std::vector<Region> by_region(gutters.size() + 1);
  for (auto& region : by_region) region.resize(end - first);
  for (size_t i = first; i < end; ++i)
    for (const auto& w : lines[i]) by_region[region_of(w, gutters)][i - first].push_back(&w);
  return by_region;
}

// Whether a region's lines read as running text: some words each, some
// words wide. A column of a table holds a word or a number a line.
bool reads_as_text(const Region& region, float height) {
  size_t lines = 0, words = 0;
  float left = std::numeric_limits<float>::infinity(), right = -left;
  for (const auto& piece : region) {
    if (piece.empty()) continue;
    ++lines;
    for (const TextWord* w : piece) {
      words += word_count(*w);
      left = std::min(left, w->left);
      right = std::max(right, w->right);
    }
  }
  return lines > 0 && float(words) >= kLeastMeanWords * float(lines) && right - left >= kLeastColumnWidth * height;
}

// Whether two neighbouring blocks are one table: most lines of the one with
// fewer lines sit level with a line of the other, as the cells of a row do.
// Blocks set side by side each keep their own line spacing.
bool level(const std::vector<Region>& by_region, size_t a_first, size_t a_end, size_t b_end, float height) {
  const auto first_word = [&](size_t from, size_t to, size_t line) -> const TextWord* {
    for (size_t r = from; r < to; ++r)
      if (!by_region[r][line].empty()) return by_region[r][line].front();
    return nullptr;
  };
  size_t a_lines = 0, b_lines = 0, both = 0;
  for (size_t line = 0; line < by_region[0].size(); ++line) {
    const TextWord* a = first_word(a_first, a_end, line);
    const TextWord* b = first_word(a_end, b_end, line);
    a_lines += a != nullptr;
    b_lines += b != nullptr;
    if (a && b) both += std::fabs((a->top - a->height / 2) - (b->top - b->height / 2)) <= kLevel * height;
  }
  return float(both) >= kLeastLevelShare * float(std::min(a_lines, b_lines));
}

// The blocks that the regions form, each one region or a run of them
// ([from, to) of the regions), read one after the other: a region of
// running text is a block of its own; neighbouring regions that are not
// (the columns of a table) form one block, and so do a region of text and a
// table beside it whose rows are level with its lines (a table's column of
// descriptions). A single block is a page part read line by line.
struct Part {
  size_t from, to;
  bool text;
};
std::vector<Part> blocks(const std::vector<Region>& by_region, float height) {
  std::vector<Part> out;
  for (size_t r = 0; r < by_region.size(); ++r) {
    const bool is_text = reads_as_text(by_region[r], height);
    if (!out.empty() && !is_text && !out.back().text) {
      out.back().to = r + 1;
      continue;
    }
    out.push_back({r, r + 1, is_text});
  }
  // Merged where a table sits level with what is beside it.
  for (size_t k = 1; k < out.size();) {
    if ((!out[k - 1].text || !out[k].text) && level(by_region, out[k - 1].from, out[k].from, out[k].to, height)) {
      out[k - 1].to = out[k].to;
      out[k - 1].text = false;
      out.erase(out.begin() + std::ptrdiff_t(k));
      if (k > 1) --k;
    } else {
      ++k;
    }
  }
  return out;
}

}  // namespace

std::vector<Span> uncovered(std::vector<Span> spans, float min_width, float slack) {
  std::erase_if(spans, [](const Span& s) { return !std::isfinite(s.left) || !std::isfinite(s.right); });
  std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.left < b.left; });
  std::vector<Span> gaps;
  float right = -std::numeric_limits<float>::infinity();
  for (const auto& s : spans) {
    if (std::isfinite(right) && s.left - right >= (min_width > 0 ? min_width : -slack))
      gaps.push_back({std::min(right, s.left), std::max(right, s.left)});
    right = std::max(right, s.right);
  }
  return gaps;
}

float median_height(const std::vector<TextLine>& lines) {
  std::vector<float> heights;
  for (const auto& line : lines)
    for (const auto& w : line)
      if (std::isfinite(w.height)) heights.push_back(w.height);
  if (heights.empty()) return 1;
  const auto mid = heights.begin() + std::ptrdiff_t(heights.size() / 2);
  std::nth_element(heights.begin(), mid, heights.end());
  return *mid;
}

std::vector<int> directions_by_size(const ShownChars& shown) {
  std::vector<int> order;
  for (int q = 0; q < 4; ++q)
    if (!shown[size_t(q)].empty()) order.push_back(q);
  std::stable_sort(order.begin(), order.end(),
                   [&](int a, int b) { return shown[size_t(a)].size() > shown[size_t(b)].size(); });
  return order;
}

namespace {

// Whether a line's words reach into one of the gutters from both sides: a
// line across the page whose spaces happen to fall there. A column's line
// may reach into its gutter from one side (a ragged edge), never from both.
bool spans_gutter(const TextLine& line, const std::vector<Span>& gutters) {
  return std::any_of(gutters.begin(), gutters.end(), [&](const Span& g) {
    const float middle = (g.left + g.right) / 2;
    bool from_left = false, from_right = false;
    for (const auto& w : line) {
      if (!finite_span(w) || !(w.right > g.left && w.left < g.right)) continue;
      ((w.left + w.right) / 2 < middle ? from_left : from_right) = true;
    }
    return from_left && from_right;
  });
}

// Where the lines [i, end), which share their gutters, stop being columns:
// at the first line k past the first few that spans the gutters of the
// lines above it, when most lines from there on do too (a block across the
// page below the columns, not a stray line). `gutters_at[k - i]` are the
// gutters of the lines [i, k). Gives `end` when there is none.
size_t columns_end(const std::vector<TextLine>& lines, size_t i, size_t end,
                   const std::vector<std::vector<Span>>& gutters_at) {
  for (size_t k = i + kLeastColumnLines; k < end; ++k) {
    const auto& gutters = gutters_at[k - i];
    if (!spans_gutter(lines[k], gutters)) continue;
    size_t spanning = 0;
    for (size_t m = k; m < end; ++m) spanning += spans_gutter(lines[m], gutters);
    if (spanning >= kLeastSpanningLines && 2 * spanning > end - k) return k;
  }
  return end;
}

}  // namespace

namespace {

// Characters of the scripts set in vertical columns: Hangul, CJK
// punctuation, kana and ideographs, and their full-width and vertical forms.
bool sets_vertically(char32_t c) {
  return (c >= 0x1100 && c <= 0x11FF) || (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xA960 && c <= 0xA97F) ||
         (c >= 0xAC00 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE10 && c <= 0xFE4F) ||
         (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x3FFFF);
}

// Whether `b`, drawn right after `a`, stands under it in a column: most of
// the narrower of the two lies across the other, and `b` starts lower, no
// further down than two characters' size.
bool stacked_below(const PositionedChar& a, const PositionedChar& b) {
  const float overlap = std::min(a.right, b.right) - std::max(a.left, b.left);
  const float narrower = std::min(a.right - a.left, b.right - b.left);
  const float size = std::max({a.right - a.left, a.top - a.bottom, b.right - b.left, b.top - b.bottom});
  const float step = a.top - b.top;
  return overlap > kStackedOverlap * narrower && step > kStackedStep * size && step <= kStackedPitch * size;
}

// The characters that stand in vertical columns: runs of at least a few
// characters of those scripts, drawn one under the other.
std::vector<bool> in_vertical_columns(const std::vector<PositionedChar>& chars) {
  std::vector<bool> vertical(chars.size(), false);
  std::vector<size_t> run;
  const auto close_run = [&] {
    if (run.size() >= kLeastStacked)
      for (size_t k : run) vertical[k] = true;
    run.clear();
  };
  for (size_t k = 0; k < chars.size(); ++k) {
    const auto& c = chars[k];
    // What PDFium puts in between the characters of a column is no break.
    if (c.generated || is_white_space(c.ch)) continue;
    if (!sets_vertically(c.ch)) {
      close_run();
      continue;
    }
    if (!run.empty() && !stacked_below(chars[run.back()], c)) close_run();
    run.push_back(k);
  }
  close_run();
  return vertical;
}

// Whether the characters found standing in columns lie closer across,
// to the level character of the next column, than down their own column:
// a grid of letters read in rows (a chart of an alphabet, drawn a column
// at a time), not text set in columns, whose characters nearly touch down
// the column and leave a gutter between columns.
bool rows_closer_than_columns(const std::vector<PositionedChar>& chars, const std::vector<bool>& vertical) {
  std::vector<const PositionedChar*> in;
  std::vector<float> down, across;
  const PositionedChar* before = nullptr;
  for (size_t k = 0; k < chars.size(); ++k) {
    if (!vertical[k]) continue;
    const auto& c = chars[k];
    if (before && stacked_below(*before, c)) down.push_back(before->bottom - c.top);
    before = &c;
    in.push_back(&c);
  }
  if (down.empty()) return false;
  std::sort(in.begin(), in.end(), [](const PositionedChar* a, const PositionedChar* b) { return a->left < b->left; });
  for (size_t k = 0; k < in.size(); ++k) {
    const auto& c = *in[k];
    const float h = c.top - c.bottom;
    for (size_t j = k + 1; j < in.size(); ++j) {
      const auto& d = *in[j];
      if (d.left - c.right > kStackedPitch * h) break;
      const float overlap = std::min(c.top, d.top) - std::max(c.bottom, d.bottom);
      if (d.left >= c.right && overlap > kStackedOverlap * std::min(h, d.top - d.bottom)) {
        across.push_back(d.left - c.right);
        break;
      }
    }
  }
  if (across.empty()) return false;
  const auto median_of = [](std::vector<float>& v) {
    const auto mid = v.begin() + std::ptrdiff_t(v.size() / 2);
    std::nth_element(v.begin(), mid, v.end());
    return *mid;
  };
  return median_of(across) < median_of(down);
}

// Characters in vertical columns, one line a column, each read top to
// bottom, the columns right to left.
std::vector<std::string> column_lines(std::vector<PositionedChar> chars) {
  std::vector<Span> spans;
  for (const auto& c : chars) spans.push_back({c.left, c.right});
  const auto columns = merged(std::move(spans));
  std::vector<std::vector<const PositionedChar*>> by_column(columns.size());
  for (const auto& c : chars) {
    const float centre = (c.left + c.right) / 2;
    size_t k = 0;
    while (k + 1 < columns.size() && centre > columns[k].right) ++k;
    by_column[k].push_back(&c);
  }
  std::vector<std::string> out;
  for (auto column = by_column.rbegin(); column != by_column.rend(); ++column) {
    std::stable_sort(column->begin(), column->end(),
                     [](const PositionedChar* a, const PositionedChar* b) { return a->top > b->top; });
    std::string line;
    for (const PositionedChar* c : *column) append_utf8(line, c->ch);
    out.push_back(std::move(line));
  }
  return out;
}

std::vector<std::string> horizontal_lines(const std::vector<PositionedChar>& chars);

}  // namespace

std::vector<std::string> reading_order_lines(const std::vector<PositionedChar>& chars) {
  const auto vertical = in_vertical_columns(chars);
  if (std::none_of(vertical.begin(), vertical.end(), [](bool v) { return v; }) ||
      rows_closer_than_columns(chars, vertical))
    return horizontal_lines(chars);
  // The columns are read where they stand: lines above their top before
  // them, the rest after. What PDFium put in between their characters goes.
  std::vector<PositionedChar> columns, above, below;
  float top = -std::numeric_limits<float>::infinity();
  for (size_t k = 0; k < chars.size(); ++k)
    if (vertical[k]) {
      columns.push_back(chars[k]);
      top = std::max(top, chars[k].top);
    }
  for (size_t k = 0; k < chars.size(); ++k) {
    if (vertical[k]) continue;
    const bool between = chars[k].generated && ((k > 0 && vertical[k - 1]) || (k + 1 < chars.size() && vertical[k + 1]));
    if (between) continue;
    (chars[k].bottom >= top ? above : below).push_back(chars[k]);
  }
  auto out = horizontal_lines(above);
  for (auto& line : column_lines(std::move(columns))) out.push_back(std::move(line));
  for (auto& line : horizontal_lines(below)) out.push_back(std::move(line));
  return out;
}

namespace {

std::vector<std::string> horizontal_lines(const std::vector<PositionedChar>& chars) {
  const auto lines = group_chars_into_lines(chars, kTextWordGap);
  std::vector<std::string> out;
  for (const auto& block : reading_blocks(lines))
    for (size_t i = block.first; i < block.end; ++i) {
      const auto words = block_words(lines, block, i);
      if (!words.empty()) out.push_back(words_text(words));
    }
  return out;
}

}  // namespace

std::vector<const TextWord*> block_words(const std::vector<TextLine>& lines, const ReadingBlock& block, size_t i) {
  std::vector<const TextWord*> words;
  for (const auto& w : lines[i]) {
    if (block.gutters.empty()) {
      words.push_back(&w);
      continue;
    }
    const size_t r = region_of(w, block.gutters);
    if (block.from <= r && r < block.to) words.push_back(&w);
  }
  return words;
}

std::vector<ReadingBlock> reading_blocks(const std::vector<TextLine>& lines) {
  std::vector<ReadingBlock> out;
  if (lines.empty()) return out;
  // Lines read whole, one after the other, are one block.
  const auto whole = [&](size_t first, size_t end) {
    if (!out.empty() && out.back().gutters.empty() && out.back().end == first) out.back().end = end;
    else out.push_back({first, end});
  };
  const float height = median_height(lines);
  std::vector<float> spaces;
  spaces.reserve(lines.size());
  for (const auto& line : lines) spaces.push_back(space_width(line));
  const auto mid = spaces.begin() + std::ptrdiff_t(spaces.size() / 2);
  std::nth_element(spaces.begin(), mid, spaces.end());
  const float gutter = std::max(kGutter * height, kGutterSpaces * *mid);
  size_t i = 0;
  // The gutters of the columns just read when a block across the page
  // ended them: the block's lines that span them are read whole.
  std::vector<Span> ended;
  while (i < lines.size()) {
    if (!ended.empty() && spans_gutter(lines[i], ended)) {
      whole(i, i + 1);
      ++i;
      continue;
    }
    ended.clear();
    // The longest run from line i whose words leave a gutter free, the
    // same gutter all the way down: one that opens only once a line reaches
    // further out than those before it does not continue the run. A line
    // across every gutter ends it; a run without one after two lines (a
    // line across the page, say) has no columns.
    std::vector<Span> cover, gutters;
    std::vector<std::vector<Span>> gutters_at{{}};  // of the lines [i, i + n)
    size_t end = i + 1;
    for (size_t j = i; j < lines.size(); ++j) {
      cover_line(cover, lines[j]);
      auto free = uncovered(cover, gutter);
      if (!gutters.empty())
        std::erase_if(free, [&](const Span& g) {
          return std::none_of(gutters.begin(), gutters.end(),
                              [&](const Span& h) { return g.left < h.right && h.left < g.right; });
        });
      if (!free.empty()) {
        gutters = std::move(free);
        end = j + 1;
      } else if (!gutters.empty() || j > i) {
        break;
      }
      gutters_at.push_back(gutters);
    }
    // A block across the page below the columns, whose spaces happen to
    // leave their gutters free, is no part of them.
    if (end - i >= kLeastColumnLines) {
      const size_t columns = columns_end(lines, i, end, gutters_at);
      if (columns < end) {
        end = columns;
        gutters = gutters_at[end - i];
        ended = gutters;
      }
    }
    if (end - i < kLeastColumnLines) {
      // Too short for columns: line i is read on its own, and the lines
      // after it may start a run of columns.
      whole(i, i + 1);
      ++i;
      continue;
    }
    const auto parts = blocks(pieces(lines, i, end, gutters), height);
    if (parts.size() > 1) {
      for (const auto& part : parts) out.push_back({i, end, gutters, part.from, part.to, part.text});
    } else {
      whole(i, end);
    }
    i = end;
  }
  return out;
}

std::string reading_order_text(const ShownChars& shown) {
  std::string out;
  for (int q : directions_by_size(shown))
    for (const auto& line : reading_order_lines(shown[size_t(q)])) {
      if (!out.empty()) out += '\n';
      out += line;
    }
  return out;
}

}  // namespace velk
