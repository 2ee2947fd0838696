#include "engines/pdf/page/table_numbers.h"

#include <algorithm>

#include "core/text_rules.h"

namespace velk {

namespace {

constexpr std::string_view kMinusSign = "\u2212";

// Digits with their grouping and decimal marks, a digit first and last.
bool is_unsigned_amount(std::string_view s) {
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  return !s.empty() && digit(s.front()) && digit(s.back()) &&
         std::all_of(s.begin(), s.end(), [&](char c) { return digit(c) || c == '.' || c == ',' || c == ' '; });
}

// The number texts of the cells that `in` picks, when they all agree on
// their decimal mark (1,5 and 9,00; 1.5 and 1,234.5).
template <class Pick>
std::optional<DecimalMark> shared_mark(const std::vector<std::vector<std::string>>& texts, Pick in) {
  bool point = false, comma = false;
  for (const auto& row : texts)
    for (size_t k = 0; k < row.size(); ++k)
      if (in(k))
        if (const auto mark = decimal_mark_of(row[k])) (*mark == DecimalMark::Point ? point : comma) = true;
  if (point == comma) return std::nullopt;
  return point ? DecimalMark::Point : DecimalMark::Comma;
}

// Whether a text is a number as written plainly: one that reads as a
// number with a decimal mark or the other.
bool is_plain_number(std::string_view text) {
  return parse_number_cell(text).index() == 2 || decimal_mark_of(text).has_value();
}

}  // namespace

std::optional<std::string> plain_negative(std::string_view text) {
  text = trim_white(text);
  std::string_view amount;
  if (text.size() > 2 && text.front() == '(' && text.back() == ')') amount = text.substr(1, text.size() - 2);
  else if (text.size() > 1 && text.back() == '-') amount = text.substr(0, text.size() - 1);
  else if (text.starts_with(kMinusSign)) amount = text.substr(kMinusSign.size());
  else return std::nullopt;
  amount = trim_white(amount);
  if (!is_unsigned_amount(amount)) return std::nullopt;
  return "-" + std::string(amount);
}

std::vector<SheetRow> parse_cells(const std::vector<std::vector<std::string>>& texts, size_t columns) {
  // Each column's texts as numbers are read: its accounting negatives
  // written plainly where it holds plain numbers.
  std::vector<bool> amounts(columns, false);
  for (const auto& row : texts)
    for (size_t k = 0; k < row.size() && k < columns; ++k)
      amounts[k] = amounts[k] || (!plain_negative(row[k]) && is_plain_number(row[k]));
  std::vector<std::vector<std::string>> read = texts;
  for (auto& row : read)
    for (size_t k = 0; k < row.size(); ++k)
      if (const auto negative = plain_negative(row[k]))
        if ((k < columns && amounts[k]) || trim_white(row[k]).starts_with(kMinusSign)) row[k] = *negative;

  const auto table = shared_mark(read, [](size_t) { return true; });
  std::vector<std::optional<DecimalMark>> marks(columns);
  for (size_t k = 0; k < columns; ++k) {
    marks[k] = shared_mark(read, [k](size_t j) { return j == k; });
    if (!marks[k]) marks[k] = table;
  }
  std::vector<SheetRow> rows;
  rows.reserve(texts.size());
  for (size_t r = 0; r < texts.size(); ++r) {
    SheetRow& row = rows.emplace_back();
    row.reserve(texts[r].size());
    for (size_t k = 0; k < texts[r].size(); ++k) {
      const std::string& text = read[r][k];
      Cell cell = k < columns && marks[k] ? parse_shown_number_cell(text, *marks[k]) : parse_number_cell(text);
      // A text that turned out no number keeps the way it was written.
      if (cell.index() == 1 && text != texts[r][k]) cell = parse_number_cell(texts[r][k]);
      row.push_back(std::move(cell));
    }
  }
  return rows;
}

}  // namespace velk
