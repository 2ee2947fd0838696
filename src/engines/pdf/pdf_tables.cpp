/*
 * Turns a page's positioned characters into a sheet. group_chars_into_lines drops blanks and
 * control characters, sorts the rest top-down, and gathers them into lines by vertical overlap and
 * into words by horizontal gap. extract_page_tables clusters word left edges into columns and puts
 * each word into the nearest column's cell. tables_from_chars does this for each page with
 * characters.
 */
#include "engines/pdf/pdf_tables.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fmt/format.h>

#include "core/text_rules.h"

namespace velk {

namespace {

constexpr float kTableWordGap = 0.55f;

bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

// Clamped to 1 so a flat or inverted box still gives a positive height for the overlap and gap
// tests.
float height_of(const PositionedChar& c) { return std::max(c.top - c.bottom, 1.0f); }
float centre_of(const PositionedChar& c) { return (c.bottom + c.top) / 2; }

// IEEE 754 total order, so NaN positions sort consistently.
bool total_less(float a, float b) {
  auto key = [](float f) {
    int32_t i;
    static_assert(sizeof i == sizeof f);
    std::memcpy(&i, &f, sizeof i);
    // A negative float has its sign bit set, and flipping its other bits makes a larger magnitude
    // a smaller integer. For example, -2.0 keys below -1.0, and -0.0 keys just below +0.0.
    return i ^ (((i >> 31) & 0x7FFFFFFF));
  };
  return key(a) < key(b);
}

}  // namespace

std::vector<TextLine> group_chars_into_lines(const std::vector<PositionedChar>& chars, float word_gap) {
  std::vector<PositionedChar> kept;
  kept.reserve(chars.size());
  for (const auto& c : chars)
    if (!is_white_space(c.ch) && !is_control(c.ch)) kept.push_back(c);
  // No printable characters gives no lines, and extract_page_tables then builds a sheet with no
  // rows.
  if (kept.empty()) return {};
  // Highest centre first: page space grows upwards.
  std::stable_sort(kept.begin(), kept.end(),
                   [](const PositionedChar& a, const PositionedChar& b) { return total_less(centre_of(b), centre_of(a)); });

  // Each character joins the line whose first character it overlaps enough.
  std::vector<std::vector<PositionedChar>> lines;
  for (const auto& c : kept) {
    if (!lines.empty()) {
      const PositionedChar& f = lines.back().front();
      const float distance = std::fabs(centre_of(f) - centre_of(c));
      // Compared with the line's first character only. For example, with heights of 10 and centres
      // of 100 and 96, half the smaller height (5) exceeds the distance (4), so both share a line.
      if (std::min(height_of(f), height_of(c)) / 2 > distance) {
        lines.back().push_back(c);
        continue;
      }
    }
    lines.push_back({c});
  }

  std::vector<TextLine> out;
  out.reserve(lines.size());
  for (auto& line : lines) {
    std::stable_sort(line.begin(), line.end(),
                     [](const PositionedChar& a, const PositionedChar& b) { return total_less(a.left, b.left); });
    TextLine words;
    for (size_t i = 0; i < line.size(); ++i) {
      const PositionedChar& c = line[i];
      const float h = height_of(c);
      if (i > 0) {
        const float gap = c.left - line[i - 1].right;
        // With word_gap 0.55 and height 10, a gap up to 5.5 keeps the character in the word. A gap
        // over 2 also puts a space before it, while an overlap joins without one.
        if (word_gap * h >= gap) {
          if (gap > 0.2f * h) words.back().text += ' ';
          append_utf8(words.back().text, c.ch);
          words.back().right = c.right;
          continue;
        }
      }
      TextWord w;
      append_utf8(w.text, c.ch);
      w.left = c.left;
      w.top = c.top;
      w.height = h;
      w.right = c.right;
      words.push_back(std::move(w));
    }
    out.push_back(std::move(words));
  }
  return out;
}

Sheet extract_page_tables(const std::vector<PositionedChar>& chars, int page_number) {
  Sheet sheet;
  sheet.name = fmt::format("Page {}", page_number);
  const auto lines = group_chars_into_lines(chars, kTableWordGap);

  float height_sum = 0;
  for (const auto& c : chars) height_sum += height_of(c);
  // Averaged over every character given, blanks included; zero when there are none.
  const float threshold = chars.empty() ? 0 : 1.5f * (height_sum / float(chars.size()));

  std::vector<float> positions;
  for (const auto& line : lines)
    for (const auto& w : line) positions.push_back(w.left);
  std::stable_sort(positions.begin(), positions.end(), total_less);

  struct Column {
    float mean;
    uint64_t count;
  };
  std::vector<Column> columns;
  for (float x : positions) {
    // Compared with the running mean, not the last position. With threshold 15: 72 opens a column,
    // 80 joins it (mean 76), and 200 opens another.
    if (!columns.empty() && threshold >= x - columns.back().mean) {
      Column& col = columns.back();
      const float n = float(col.count);
      col.mean = (x + col.mean * n) / (n + 1);
      ++col.count;
    } else {
      columns.push_back({x, 1});
    }
  }

  for (const auto& line : lines) {
    SheetRow row(columns.size(), Cell(EmptyCell{}));
    for (const auto& w : line) {
      size_t best = 0;
      float best_distance = INFINITY;
      for (size_t k = 0; k < columns.size(); ++k) {
        const float d = std::fabs(columns[k].mean - w.left);
        if (d < best_distance) {
          best = k;
          best_distance = d;
        }
      }
      if (columns.empty()) break;
      Cell& cell = row[best];
      if (is_empty_cell(cell)) {
        // A column's first word may become a number; a second word in the same cell turns it into
        // text joined by a space.
        cell = parse_number_cell(w.text);
      } else {
        cell = text_cell(cell_to_text(cell) + " " + w.text);
      }
    }
    while (!row.empty() && is_empty_cell(row.back())) row.pop_back();
    // Every line makes a row, with trailing empty cells trimmed.
    sheet.rows.push_back(std::move(row));
  }
  return sheet;
}

std::vector<Sheet> tables_from_chars(const std::vector<std::vector<PositionedChar>>& pages) {
  std::vector<Sheet> sheets;
  for (size_t i = 0; i < pages.size(); ++i) {
    // Pages without characters give no sheet, but the rest keep their page numbers: a blank page 2
    // leaves "Page 1" and "Page 3".
    if (pages[i].empty()) continue;
    sheets.push_back(extract_page_tables(pages[i], int(i) + 1));
  }
  return sheets;
}

Result<std::vector<Sheet>> extract_pdf_tables(const std::filesystem::path& pdf) {
  VELK_TRY_ASSIGN(pages, collect_page_chars_task(pdf));
  return tables_from_chars(pages);
}

}  // namespace velk
